// Small text helpers: case conversion, values with standard uncertainties and
// printf-style formatting into strings.
#pragma once

#include <string>

// Converts the text in place to lower case.
void LowerCase(char* text);
void LowerCase(std::string& text);

// Reads the first blank-delimited word of `text` (at most 39 characters) as a
// number with an optional standard uncertainty in parentheses: "1.234(5)"
// gives 1.234 and 0.005, "12(3)" gives 12 and 3, "1/3" gives 0.333.. and 0,
// "2.5" gives 2.5 and 0. Returns false (outputs unchanged) when no finite
// value can be read.
bool ParseValueEsd(const char* text, float& value, float& uncertainty);

// Reads up to `count` numbers separated by blanks (or run together in fixed
// columns, as strtof reads them) into `values`, each possibly followed by its
// uncertainty in brackets ("5.4309(2)", as every CIF writes a cell); stops at
// the first one that cannot be read and returns how many were read. The
// uncertainties are dropped.
int ReadValuesWithEsd(const char* text, float* values, int count);

// printf-style formatting into `text` (replacing its content).
void FormatText(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
