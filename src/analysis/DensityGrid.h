// One density channel over the whole unit cell on a periodic voxel grid,
// with the cell and the grid symmetry: what every analysis step reads.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "analysis/CellGeometry.h"
#include "engine/GridSymmetry.h"

struct DensityGrid {
  int n[3] = {0, 0, 0};
  CellGeometry geometry;
  // Operations on grid coordinates (the identity first); as fractional
  // operations their translations are t / n.
  std::vector<IntegerOperation> operations;
  // Content per cubic angstrom, x fastest, then y, then z.
  std::vector<float> values;

  size_t Count() const { return static_cast<size_t>(n[0]) * n[1] * n[2]; }
  double VoxelVolume() const { return geometry.volume / static_cast<double>(Count()); }
  size_t Index(int x, int y, int z) const {
    return static_cast<size_t>(x) +
           static_cast<size_t>(n[0]) * (static_cast<size_t>(y) + static_cast<size_t>(n[1]) * z);
  }
  // Any integer coordinate, taken periodically.
  size_t WrappedIndex(int x, int y, int z) const { return Index(Wrap(x, n[0]), Wrap(y, n[1]), Wrap(z, n[2])); }
  float At(int x, int y, int z) const { return values[WrappedIndex(x, y, z)]; }
  void Coordinates(size_t index, int xyz[3]) const {
    xyz[0] = static_cast<int>(index % static_cast<size_t>(n[0]));
    const size_t rest = index / static_cast<size_t>(n[0]);
    xyz[1] = static_cast<int>(rest % static_cast<size_t>(n[1]));
    xyz[2] = static_cast<int>(rest / static_cast<size_t>(n[1]));
  }
  static int Wrap(int i, int size) {
    const int r = i % size;
    return r < 0 ? r + size : r;
  }
  // The largest distance between neighbouring grid points along an axis.
  double LargestSpacing() const;
};

// The images of a fractional point under the operations, reduced to [0, 1).
std::vector<std::array<double, 3>> SymmetryImages(const DensityGrid& grid, const double fract[3]);

// Whether two fractional points are images of each other within
// `tolerance` angstrom (lattice translations included).
bool AreEquivalent(const DensityGrid& grid, const double a[3], const double b[3], double tolerance);

// Number of distinct images of the point (closer than `tolerance` angstrom
// counts as one): the multiplicity of the site in the cell.
int SiteMultiplicity(const DensityGrid& grid, const double fract[3], double tolerance);

// The sum of the values times the voxel volume: the channel's total content.
double TotalContent(const DensityGrid& grid);
