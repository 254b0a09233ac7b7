// CCP4/MRC map files (mode 2, 32-bit floats) of a cell density, written with
// gemmi's map writer.
#pragma once

#include <string>

#include "output/CellDensity.h"

// Writes the whole cell (origin 0, axis order X, Y, Z) with the cell, the
// space-group number and, when gemmi knows the group in this setting, its
// symmetry operators. False (after "Failed to write PATH") when the file
// cannot be created or is written short.
bool WriteCcp4Map(const std::string& path, const CellDensity& density);
