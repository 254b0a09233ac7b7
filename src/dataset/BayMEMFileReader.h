// The input file of the BayMEM program: title, dimension, voxel grid, cell,
// space-group symbol, centring vectors, operators in x1, x2, x3, the number
// of electrons and a list of phased structure factors (isolated reflections).
#pragma once

#include <string>

#include "dataset/MEMData.h"

// Longest lists of a symmetry description the reader keeps: no space group
// has more operators in its conventional cell, nor more centring vectors.
constexpr int kMaxBayMEMOperators = 192;
constexpr int kMaxBayMEMCentringVectors = 8;

// Reads the file into the data set: the operator list of the cell is every
// centring vector times every operator, the group is matched from it (or
// taken from the symbol when the file gives no centring vectors), and every
// reflection becomes an isolated record; 0 0 0 gives the number of electrons.
// False, after a message, when the file cannot be opened, its dimension is
// not 3, its cell is no cell or its group cannot be identified.
bool ReadBayMEMFile(MEMData& data, const std::string& path);
