// Bader's zero-flux partition of a grid density: every voxel is given to
// the maximum that steepest ascent from it reaches.
//
// kNearGrid is the near-grid method of W. Tang, E. Sanville and
// G. Henkelman, J. Phys.: Condens. Matter 21, 084204 (2009): the ascent
// moves between grid points but carries the part of the true gradient step
// that the grid step left out, and corrects the path when that part exceeds
// half a spacing; voxels on the edge of a basin are then re-traced until
// none changes. kOnGrid is the plain on-grid ascent (always the neighbour
// of steepest rise), kept for comparison.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/DensityGrid.h"

enum class BasinMethod { kNearGrid, kOnGrid };

struct BasinPartition {
  // For every voxel the position of its maximum in `maxima` (grid order).
  std::vector<std::int32_t> labels;
  std::vector<size_t> maxima;   // voxel of each basin's maximum
  std::vector<double> content;  // per basin: integrated content (electrons or fm)
  std::vector<double> volume;   // per basin: cubic angstrom
  int refinementPasses = 0;     // edge passes of the near-grid method
  size_t lastPassChanges = 0;   // voxels the last pass moved: 0 when the edges converged
};

// Partitions the grid; `maxima` are the grid maxima (FindGridMaxima). The
// density must be positive where it matters: the ascent climbs the values
// as they are.
BasinPartition PartitionBasins(const DensityGrid& grid, const std::vector<size_t>& maxima, BasinMethod method);
