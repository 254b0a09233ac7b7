// Points of a periodic cell sorted into bins a fraction of a search radius
// thick, so that the points near a given one are found among the bins
// around it instead of among all: the analysis's cost then follows the
// number of points, not its square. A radius beyond the cell is searched
// through the lattice images of the bins.
#pragma once

#include <cstddef>
#include <vector>

#include "analysis/CellGeometry.h"

class PeriodicCellList {
public:
  // Bins for neighbours up to `radius` angstrom apart, for about
  // `expectedPoints` points (no more bins than twice that: a few points
  // need no fine bins, and each bin costs memory).
  PeriodicCellList(const CellGeometry& geometry, double radius, size_t expectedPoints);

  // Adds a fractional point (any, taken periodically) under `id`.
  void Insert(const double fract[3], size_t id);

  // Calls visit(id, image) for every stored point that may lie within the
  // radius of `fract`: `image` is the stored point moved by a lattice
  // translation next to `fract` (fractional). The caller checks the
  // distance; an id may come with several images.
  template <typename Visit>
  void ForNear(const double fract[3], Visit visit) const;

private:
  size_t BinOf(const int b[3]) const {
    return static_cast<size_t>(b[0]) +
           static_cast<size_t>(bins_[0]) * (b[1] + static_cast<size_t>(bins_[1]) * b[2]);
  }
  void BinCoordinates(const double fract[3], int b[3], double wrapped[3]) const;

  struct Entry {
    double fract[3];  // in [0, 1)
    size_t id;
  };
  int bins_[3] = {1, 1, 1};
  // Bins searched on either side along each axis.
  int reach_[3] = {0, 0, 0};
  std::vector<std::vector<Entry>> cells_;
};

template <typename Visit>
void PeriodicCellList::ForNear(const double fract[3], Visit visit) const {
  int b[3];
  double wrapped[3];
  BinCoordinates(fract, b, wrapped);
  // Bin b + d (any integer) is bin (b + d) mod bins of the cell `wraps`
  // cells away from the wrapped point; the offset of `fract` from its own
  // cell is added back.
  const double base[3] = {fract[0] - wrapped[0], fract[1] - wrapped[1], fract[2] - wrapped[2]};
  for (int i = -reach_[0]; i <= reach_[0]; ++i)
    for (int j = -reach_[1]; j <= reach_[1]; ++j)
      for (int k = -reach_[2]; k <= reach_[2]; ++k) {
        const int d[3] = {i, j, k};
        int cell[3];
        double shift[3];
        for (int a = 0; a < 3; ++a) {
          const int unwrapped = b[a] + d[a];
          const int remainder = unwrapped % bins_[a];
          cell[a] = remainder < 0 ? remainder + bins_[a] : remainder;
          const int wraps = (unwrapped - cell[a]) / bins_[a];  // exact: a multiple of the bins
          shift[a] = base[a] + wraps;
        }
        for (const Entry& e : cells_[BinOf(cell)]) {
          const double image[3] = {e.fract[0] + shift[0], e.fract[1] + shift[1], e.fract[2] + shift[2]};
          visit(e.id, image);
        }
      }
}
