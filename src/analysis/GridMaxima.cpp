/*
 * Finds the grid points that beat all 26 periodic neighbours under IsHigher's order, then refines
 * one such point at a time by a quadratic fit. RefineMaximum loads the 3x3x3 neighbourhood (as
 * logarithms when every value is positive), turns it into a gradient and Hessian per grid step by
 * central differences, and solves for the offset of the quadratic's peak. The offset is kept only
 * when the Hessian is negative definite and the shift is at most one spacing on each axis.
 */
#include "analysis/GridMaxima.h"

#include <cmath>

namespace {

// Refinements moving farther than this (grid spacings) are not trusted.
constexpr double kLargestShift = 1.0;

// Solves the symmetric 3x3 system H d = -g; false when H is not negative
// definite (no maximum of the quadratic).
bool QuadraticMaximum(const double h[3][3], const double g[3], double d[3]) {
  const double m1 = h[0][0];
  const double m2 = h[0][0] * h[1][1] - h[0][1] * h[1][0];
  const double det = h[0][0] * (h[1][1] * h[2][2] - h[1][2] * h[2][1]) -
                     h[0][1] * (h[1][0] * h[2][2] - h[1][2] * h[2][0]) +
                     h[0][2] * (h[1][0] * h[2][1] - h[1][1] * h[2][0]);
  // Negative definite by the leading minors: first negative, second positive, determinant
  // negative.
  if (!(m1 < 0.0 && m2 > 0.0 && det < 0.0)) return false;
  double inverse[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Cyclic indices give each cofactor its sign without a separate factor; rows and columns are
      // taken swapped, so this is the adjugate over det, e.g. inverse[0][0] = (h11 h22 - h12 h21)
      // / det.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inverse[r][c] = (h[r1][c1] * h[r2][c2] - h[r1][c2] * h[r2][c1]) / det;
    }
  for (int r = 0; r < 3; ++r) d[r] = -(inverse[r][0] * g[0] + inverse[r][1] * g[1] + inverse[r][2] * g[2]);
  return true;
}

using Neighbourhood = double[3][3][3];

// The 27 values around grid point c, as logarithms when all are positive
// (then true).
bool LoadNeighbourhood(const DensityGrid& grid, const int c[3], Neighbourhood& v) {
  bool positive = true;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        v[i][j][k] = grid.At(c[0] + i - 1, c[1] + j - 1, c[2] + k - 1);
        // One value that is not positive switches the whole neighbourhood to raw values, so the
        // fit uses a single scale.
        positive = positive && v[i][j][k] > 0.0;
      }
  if (positive)
    for (auto& plane : v)
      for (auto& row : plane)
        for (double& value : row) value = std::log(value);
  return positive;
}

// Gradient and Hessian at the centre, per grid step.
void CentralDifferences(const Neighbourhood& v, double g[3], double h[3][3]) {
  // Offsets -1..1 map to array indices 0..2, so v[1][1][1] is the centre.
  auto at = [&v](const int o[3]) { return v[o[0] + 1][o[1] + 1][o[2] + 1]; };
  const int zero[3] = {0, 0, 0};
  for (int a = 0; a < 3; ++a) {
    int plus[3] = {0, 0, 0}, minus[3] = {0, 0, 0};
    plus[a] = 1;
    minus[a] = -1;
    // Differences per grid step, so the offset solved from them is in grid steps too.
    g[a] = 0.5 * (at(plus) - at(minus));
    h[a][a] = at(plus) + at(minus) - 2.0 * at(zero);
    for (int b = a + 1; b < 3; ++b) {
      int pp[3] = {0, 0, 0}, pm[3] = {0, 0, 0}, mp[3] = {0, 0, 0}, mm[3] = {0, 0, 0};
      pp[a] = pm[a] = 1;
      mp[a] = mm[a] = -1;
      pp[b] = mp[b] = 1;
      pm[b] = mm[b] = -1;
      // Mixed derivative from the four diagonal corners of the a-b plane, each pair one step from
      // the centre.
      h[a][b] = h[b][a] = 0.25 * (at(pp) - at(pm) - at(mp) + at(mm));
    }
  }
}

}  // namespace

std::vector<size_t> FindGridMaxima(const DensityGrid& grid) {
  std::vector<size_t> maxima;
  const int* n = grid.n;
  for (int z = 0; z < n[2]; ++z)
    for (int y = 0; y < n[1]; ++y)
      for (int x = 0; x < n[0]; ++x) {
        const size_t self = grid.Index(x, y, z);
        const float value = grid.values[self];
        bool highest = true;
        for (int dz = -1; dz <= 1 && highest; ++dz)
          for (int dy = -1; dy <= 1 && highest; ++dy)
            for (int dx = -1; dx <= 1 && highest; ++dx) {
              if (dx == 0 && dy == 0 && dz == 0) continue;
              const size_t other = grid.WrappedIndex(x + dx, y + dy, z + dz);
              // The loops stop at the first neighbour that wins; ties on value are broken by
              // index, so two equal neighbours never both pass.
              highest = IsHigher(value, self, grid.values[other], other);
            }
        if (highest) maxima.push_back(self);
      }
  return maxima;
}

GridMaximum RefineMaximum(const DensityGrid& grid, size_t voxel) {
  int c[3];
  grid.Coordinates(voxel, c);
  Neighbourhood v;
  const bool logarithmic = LoadNeighbourhood(grid, c, v);
  double g[3], h[3][3];
  CentralDifferences(v, g, h);
  GridMaximum maximum;
  maximum.voxel = voxel;
  double d[3] = {0, 0, 0};
  const double centre = v[1][1][1];
  double peak = centre;
  if (QuadraticMaximum(h, g, d) && std::fabs(d[0]) <= kLargestShift && std::fabs(d[1]) <= kLargestShift &&
      std::fabs(d[2]) <= kLargestShift) {
    // The quadratic's value at its peak is f + g.d + d.H.d / 2; with H d = -g this is f + g.d / 2.
    peak = centre + 0.5 * (g[0] * d[0] + g[1] * d[1] + g[2] * d[2]);
  } else {
    // A rejected fit keeps the grid point and its own value.
    d[0] = d[1] = d[2] = 0.0;
  }
  for (int k = 0; k < 3; ++k) {
    const double f = (c[k] + d[k]) / grid.n[k];
    // Adding the step offset to the index and dividing by n gives the fractional position, wrapped
    // into [0, 1): c = 0, d = -0.3, n = 64 gives 0.9953.
    maximum.fract[k] = f - std::floor(f);
  }
  // Undoes the logarithm, so the height is in density units either way.
  maximum.height = logarithmic ? std::exp(peak) : peak;
  return maximum;
}
