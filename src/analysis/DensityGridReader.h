// Reads any .pgrid file on its own (without a run to compare it with): the
// header, the symmetry operations and the records, expanded over the cell.
#pragma once

#include <string>

#include "analysis/DensityGrid.h"

// Grids beyond these are refused before anything is allocated.
constexpr int kMaxFileGridDivisions = 4096;
constexpr long long kMaxCellVoxels = 1LL << 28;

// Bytes per cell voxel of reading and analysing a file: the values (4 per
// channel), the interpolant (4), the basin labels (4), marks and the
// ascent's paths (measured: 25 in all on a 128^3 grid of one channel).
constexpr double DensityAnalysisBytesPerVoxel(int valuesPerVoxel) { return 21.0 + 4.0 * valuesPerVoxel; }

struct DensityGridFile {
  std::string title;
  int valuesPerVoxel = 1;
  // The positive channel (first value) and, with two values per voxel, the
  // negative one (second value, stored as the file holds it).
  DensityGrid first;
  DensityGrid second;
};

// False with a one-line reason in `problem` when the file cannot be used:
// missing, truncated, an inconsistent header or symmetry block, records
// that do not cover the cell, values that are not finite, a cell that is
// no cell or too small, operations that are no space group of the cell, a
// file longer than its records, or a grid the memory cannot hold.
bool ReadDensityGridFile(const std::string& path, DensityGridFile& file, std::string& problem);
