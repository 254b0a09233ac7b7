// Converting one answer of the console dialogue or one value line of a
// preferences file into its settings field. A text that holds no readable
// value leaves the field as it was.
#pragma once

#include <array>

#include "settings/MEMSettings.h"

bool TakeInt(const char* text, int& field);
bool TakeDouble(const char* text, double& field);
bool TakeFloat(const char* text, float& field);
// SCIO divides and takes roots: positive finite values only.
bool TakePositiveFloat(const char* text, float& field);
// As many of the eight numbers as can be read, in order.
void TakeEightDoubles(const char* text, std::array<double, 8>& field);

// The density answer k of a MEM data set file (.mem or .mep): 1 marks two
// densities (file-type code + 1), 0 keeps one. Any other value would turn the
// code into that of another format, so it is reported and ignored.
void TakeDensityCount(const char* text, MEMSettings& settings);
