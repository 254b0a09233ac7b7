#include "chemistry/GaussianPlane.h"

#include <algorithm>
#include <cmath>

namespace {

// Along a row the values follow g(n + 1) = g(n) r(n), r(n + 1) = r(n) k, so
// that a row needs no exponential per voxel; every this many voxels the
// value is computed afresh so that rounding cannot build up.
constexpr int kExactEvery = 64;

// Reaches beyond this many cells (degenerate cells) are cut here so that
// the plane numbers stay integers; such sums are refused before they run.
constexpr double kFarthestReach = 1e6;

// i mod n in [0, n).
int Wrap(long i, int n) {
  const long r = i % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

// The smallest index + m n (m an integer) that is at least `first`.
long FirstImage(int index, long first, int n) {
  const long below = first - index;
  const long steps = below >= 0 ? (below + n - 1) / n : -((-below) / n);
  return index + steps * n;
}

// Adds amplitude exp(-(q11 u^2 + rest) / 2) for u = first / n1 - centre,
// (first + 1) / n1 - centre, ..., count values, into row (wrapping at n1).
void AddRun(double* row, int n1, long first, long count, double u0, double q11, double rest, double amplitude) {
  const double step = 1.0 / n1;
  const double factor = std::exp(-q11 * step * step);
  int x = Wrap(first, n1);
  double value = 0.0, ratio = 0.0;
  for (long n = 0; n < count; ++n) {
    if (n % kExactEvery == 0) {
      const double u = u0 + n * step;
      value = amplitude * std::exp(-0.5 * (q11 * u * u + rest));
      ratio = std::exp(-0.5 * q11 * (2.0 * u * step + step * step));
    }
    row[x] += value;
    value *= ratio;
    ratio *= factor;
    if (++x == n1) x = 0;
  }
}

}  // namespace

void SetPlaneRange(GridGaussian& g, int planes) {
  // Half-width of the ellipsoid along f3: sqrt(limit (Q^-1)_33).
  const double* q = g.q;
  const double minor33 = q[0] * q[1] - q[3] * q[3];
  const double determinant =
      q[0] * (q[1] * q[2] - q[5] * q[5]) - q[3] * (q[3] * q[2] - q[5] * q[4]) + q[4] * (q[3] * q[5] - q[1] * q[4]);
  const double half = std::min(std::sqrt(g.limit * minor33 / determinant), kFarthestReach);
  g.firstPlane = static_cast<long>(std::ceil((g.centre[2] - half) * planes));
  g.lastPlane = static_cast<long>(std::floor((g.centre[2] + half) * planes));
}

// Completing the square in f1, then in f2:
//   e = q11 (f1 + (q12 f2 + q13 dz) / q11)^2 + p22 f2^2 + 2 p23 f2 dz + p33 dz^2.
void AddToPlane(const GridGaussian& g, const int grid[3], int z, const std::vector<char>& rows, double* plane) {
  const double* q = g.q;
  const double p22 = q[1] - q[3] * q[3] / q[0];
  const double p23 = q[5] - q[3] * q[4] / q[0];
  const double p33 = q[2] - q[4] * q[4] / q[0];
  for (long k = FirstImage(z, g.firstPlane, grid[2]); k <= g.lastPlane; k += grid[2]) {
    const double dz = static_cast<double>(k) / grid[2] - g.centre[2];
    // The rows of this section: p22 f2^2 + 2 p23 dz f2 + p33 dz^2 <= limit.
    const double b = p23 * dz;
    const double discriminant = b * b - p22 * (p33 * dz * dz - g.limit);
    if (discriminant < 0.0) continue;
    const double root = std::sqrt(discriminant);
    const long firstRow = static_cast<long>(std::ceil((g.centre[1] + (-b - root) / p22) * grid[1]));
    const long lastRow = static_cast<long>(std::floor((g.centre[1] + (-b + root) / p22) * grid[1]));
    for (long j = firstRow; j <= lastRow; ++j) {
      const int y = Wrap(j, grid[1]);
      if (!rows[static_cast<size_t>(y)]) continue;
      const double f2 = static_cast<double>(j) / grid[1] - g.centre[1];
      const double rest = p22 * f2 * f2 + 2.0 * p23 * f2 * dz + p33 * dz * dz;
      if (rest > g.limit) continue;
      const double half = std::sqrt((g.limit - rest) / q[0]);
      const double middle = g.centre[0] - (q[3] * f2 + q[4] * dz) / q[0];
      const long first = static_cast<long>(std::ceil((middle - half) * grid[0]));
      const long last = static_cast<long>(std::floor((middle + half) * grid[0]));
      if (last < first) continue;
      const double u0 = static_cast<double>(first) / grid[0] - middle;
      AddRun(plane + static_cast<size_t>(y) * static_cast<size_t>(grid[0]), grid[0], first, last - first + 1, u0,
             q[0], rest, g.amplitude);
    }
  }
}
