// Local maxima of a density grid, refined below the grid spacing.
#pragma once

#include <cstddef>
#include <vector>

#include "analysis/DensityGrid.h"

struct GridMaximum {
  size_t voxel = 0;             // the grid point of the maximum
  double fract[3] = {0, 0, 0};  // refined position, fractional
  double height = 0.0;          // refined value, content per cubic angstrom
};

// Grid points are ordered by value and, among equal values, by index, so
// that a plateau has exactly one highest point and every ascent ends.
inline bool IsHigher(float a, size_t ia, float b, size_t ib) { return a > b || (a == b && ia > ib); }

// Every grid point higher (in that order) than its 26 neighbours, in index
// order. The grid must have at least 3 points along each axis.
std::vector<size_t> FindGridMaxima(const DensityGrid& grid);

// The maximum of a quadratic fitted by central differences to the logarithm
// of the 3 x 3 x 3 neighbourhood (exact for a Gaussian peak of any shape),
// or to the values themselves where a value is not positive. A fit that is
// not a maximum within one spacing leaves the grid point.
GridMaximum RefineMaximum(const DensityGrid& grid, size_t voxel);
