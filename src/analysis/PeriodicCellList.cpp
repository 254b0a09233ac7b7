#include "analysis/PeriodicCellList.h"

#include <algorithm>
#include <cmath>

namespace {

// Bins per axis: more would only be empty ones to visit.
constexpr int kMaxBinsPerAxis = 64;
// Bins per search radius: thinner bins fit the searched box closer to the
// sphere (a quarter of the radius visits about 3 times its volume).
constexpr double kBinsPerRadius = 4.0;

}  // namespace

PeriodicCellList::PeriodicCellList(const CellGeometry& geometry, double radius, size_t expectedPoints) {
  const double fewPoints = std::floor(std::cbrt(2.0 * static_cast<double>(expectedPoints)));
  const int maxBins = static_cast<int>(std::max(1.0, std::min<double>(kMaxBinsPerAxis, fewPoints)));
  for (int k = 0; k < 3; ++k) {
    // The spacing of the lattice planes normal to axis k is 1 / |a*_k|.
    const double* row = geometry.frac[k];
    const double reciprocal = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    // The radius in fractional units along axis k.
    const double span = radius * reciprocal;
    const double fit = span > 0.0 ? std::ceil(kBinsPerRadius / span) : maxBins;
    bins_[k] = fit >= maxBins ? maxBins : std::max(1, static_cast<int>(fit));
    // A point's own bin starts up to one bin before it.
    reach_[k] = static_cast<int>(std::ceil(span * bins_[k])) + 1;
  }
  cells_.resize(static_cast<size_t>(bins_[0]) * bins_[1] * bins_[2]);
}

void PeriodicCellList::BinCoordinates(const double fract[3], int b[3], double wrapped[3]) const {
  for (int k = 0; k < 3; ++k) {
    wrapped[k] = fract[k] - std::floor(fract[k]);
    if (!(wrapped[k] < 1.0)) wrapped[k] = 0.0;  // -1e-20 wraps to exactly 1
    b[k] = std::min(bins_[k] - 1, static_cast<int>(wrapped[k] * bins_[k]));
  }
}

void PeriodicCellList::Insert(const double fract[3], size_t id) {
  int b[3];
  Entry e;
  BinCoordinates(fract, b, e.fract);
  e.id = id;
  cells_[BinOf(b)].push_back(e);
}
