// Symmetry operators as coordinate-triplet text ('x,y,z', '-x+1/2,y,-z',
// 'x-y,x,z+1/6'): reading into and writing from affine matrices.
#pragma once

#include <string>
#include <vector>

#include "base/MatrixD.h"
#include "core/Matrix4D.h"

// Variable names of an operator: "x", "y", "z"; the formatting list adds an
// empty fourth name for the translation column.
const std::vector<std::string>& OperatorVariableNames();
const std::vector<std::string>& OperatorFormatNames();

// Longest operator text accepted; longer text is rejected unread.
constexpr size_t kMaxOperatorTextLength = 1024;

// Reads operator text into `matrix`, which already has its shape: every
// element 0, the bottom-right corner 1, then up to `rows` components (split
// at commas, or at blanks when there is no comma) into rows 0, 1, ... A
// second segment after ';' or '|' is read over the first. Unless keepCase,
// the text is read in lower case. Returns false for malformed text (unknown
// characters, unreadable or zero denominators, too few or too many
// components); the matrix then holds what could be read.
bool ParseOperator(MatrixD& matrix, const std::string& text, const std::vector<std::string>& names, int rows,
                   bool keepCase);

// Reads one component ('-x+1/2', 'x-y', '2z', '+1') into `row`: each named
// term sets the coefficient of its variable, a constant term the last
// column (snapped to a multiple of 1/12 within 1e-4). Blanks are ignored.
bool ParseOperatorRow(MatrixD& matrix, int row, const std::string& text, const std::vector<std::string>& names);

// ParseOperator with the names x, y, z, three rows, case ignored.
bool ParseXYZ(const std::string& text, Matrix4D& op);

// Writes one term into `buffer` (emptied first): nothing for 0, the bare
// name for +-1, fractions with denominators dividing 432, otherwise "%g".
// A constant (empty name) is written modulo 1 when it is such a fraction.
void FormatCoefficient(const std::string& name, std::string& buffer, double value);

// Appends one component for `row` (columns scaled by `scale`); "0" when
// every term is empty.
void FormatOperatorRow(const MatrixD& matrix, int row, std::string& out, const std::vector<std::string>& names,
                       double scale);

// Replaces `out` by the components of rows 0 .. rows-1 joined by separator.
void FormatOperator(const MatrixD& matrix, int rows, std::string& out, const std::vector<std::string>& names,
                    const std::string& separator, double scale);
