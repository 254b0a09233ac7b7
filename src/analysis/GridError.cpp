#include "analysis/GridError.h"

#include <cmath>
#include <vector>

#include "analysis/TricubicSpline.h"

namespace {

// The spline's orders of convergence: values and second derivatives.
constexpr double kValueOrder = 4.0, kCurvatureOrder = 2.0;
// The coarse grid must still be a grid the spline can use.
constexpr int kSmallestCoarseDivisions = 4;

bool CanHalve(const DensityGrid& grid) {
  for (int k = 0; k < 3; ++k)
    if (grid.n[k] % 2 != 0 || grid.n[k] / 2 < kSmallestCoarseDivisions) return false;
  return true;
}

// The error at spacing h from the difference between spacings h and 2h.
double Richardson(double difference, double order) { return difference / (std::pow(2.0, order) - 1.0); }

// Every other point, starting at point `offset` along each axis.
DensityGrid EveryOtherPoint(const DensityGrid& grid, const int offset[3]) {
  DensityGrid coarse;
  for (int k = 0; k < 3; ++k) coarse.n[k] = grid.n[k] / 2;
  coarse.geometry = grid.geometry;
  coarse.values.resize(coarse.Count());
  for (int z = 0; z < coarse.n[2]; ++z)
    for (int y = 0; y < coarse.n[1]; ++y)
      for (int x = 0; x < coarse.n[0]; ++x)
        coarse.values[coarse.Index(x, y, z)] = grid.At(2 * x + offset[0], 2 * y + offset[1], 2 * z + offset[2]);
  return coarse;
}

}  // namespace

void EstimateGridErrors(const DensityGrid& grid, ChannelAnalysis& channel) {
  if (channel.bonds.empty() || !CanHalve(grid)) return;
  // The eight coarse grids (every other point from either parity along each
  // axis): one alone may happen to fit a point well or badly, their rms
  // difference does not depend on where the point falls.
  std::vector<double> value2(channel.bonds.size(), 0.0), laplacian2(channel.bonds.size(), 0.0);
  constexpr int kCoarseGrids = 8;
  for (int parity = 0; parity < kCoarseGrids; ++parity) {
    const int offset[3] = {parity & 1, (parity >> 1) & 1, (parity >> 2) & 1};
    const TricubicSpline spline(EveryOtherPoint(grid, offset));
    for (size_t b = 0; b < channel.bonds.size(); ++b) {
      const CriticalPoint& point = channel.bonds[b].point;
      double shifted[3];
      for (int k = 0; k < 3; ++k) shifted[k] = point.fract[k] - static_cast<double>(offset[k]) / grid.n[k];
      const SplinePoint p = spline.Evaluate(shifted);
      const double laplacian = p.hessian[0][0] + p.hessian[1][1] + p.hessian[2][2];
      value2[b] += (point.density - p.value) * (point.density - p.value);
      laplacian2[b] += (point.laplacian - laplacian) * (point.laplacian - laplacian);
    }
  }
  for (size_t b = 0; b < channel.bonds.size(); ++b) {
    channel.bonds[b].densityGridError = Richardson(std::sqrt(value2[b] / kCoarseGrids), kValueOrder);
    channel.bonds[b].laplacianGridError = Richardson(std::sqrt(laplacian2[b] / kCoarseGrids), kCurvatureOrder);
  }
}
