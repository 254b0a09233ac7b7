/*
 * Builds a unit cell's orthogonalisation matrix and its inverse from the six cell parameters, then
 * converts points and difference vectors between fractional and Cartesian coordinates.
 * MakeCellGeometry must succeed before the other functions read the CellGeometry it fills; on any
 * rejection it returns before writing, so `g` keeps its old contents. MinimalImage rounds the
 * fractional difference into [-0.5, 0.5] and then tries the 27 translations around it to find the
 * shortest Cartesian vector.
 */
#include "analysis/CellGeometry.h"

#include <cmath>

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
// 1 - cos^2 a - cos^2 b - cos^2 g + 2 cos a cos b cos g below this: flat.
constexpr double kFlatCell = 1e-8;

}  // namespace

bool MakeCellGeometry(const double cell[6], CellGeometry& g) {
  for (int k = 0; k < 6; ++k)
    if (!std::isfinite(cell[k])) return false;
  for (int k = 0; k < 3; ++k)
    if (!(cell[k] > 0.0) || !(cell[3 + k] > 0.0 && cell[3 + k] < 180.0)) return false;
  const double ca = std::cos(cell[3] * kDegree), cb = std::cos(cell[4] * kDegree);
  const double cg = std::cos(cell[5] * kDegree), sg = std::sin(cell[5] * kDegree);
  // This is (V / abc)^2: a cubic cell gives 1 - 0 - 0 - 0 + 0 = 1, so root = 1 and volume = abc.
  const double shape = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
  if (!(shape > kFlatCell)) return false;
  for (int k = 0; k < 6; ++k) g.cell[k] = cell[k];
  const double root = std::sqrt(shape);
  // a along x, b in the x-y plane.
  const double m[3][3] = {{cell[0], cell[1] * cg, cell[2] * cb},
                          {0.0, cell[1] * sg, cell[2] * (ca - cb * cg) / sg},
                          {0.0, 0.0, cell[2] * root / sg}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) g.orth[r][c] = m[r][c];
  g.volume = cell[0] * cell[1] * cell[2] * root;
  // The inverse of the upper triangular matrix.
  g.frac[0][0] = 1.0 / m[0][0];
  g.frac[1][1] = 1.0 / m[1][1];
  g.frac[2][2] = 1.0 / m[2][2];
  g.frac[0][1] = -m[0][1] / (m[0][0] * m[1][1]);
  g.frac[1][2] = -m[1][2] / (m[1][1] * m[2][2]);
  // Back-substitution for the inverse of the upper-triangular m; the diagonal terms are nonzero
  // because the checks above passed.
  g.frac[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / (m[0][0] * m[1][1] * m[2][2]);
  g.frac[1][0] = g.frac[2][0] = g.frac[2][1] = 0.0;
  return true;
}

void FractionalToCartesian(const CellGeometry& g, const double f[3], double r[3]) {
  for (int i = 0; i < 3; ++i) r[i] = g.orth[i][0] * f[0] + g.orth[i][1] * f[1] + g.orth[i][2] * f[2];
}

void CartesianToFractional(const CellGeometry& g, const double r[3], double f[3]) {
  for (int i = 0; i < 3; ++i) f[i] = g.frac[i][0] * r[0] + g.frac[i][1] * r[1] + g.frac[i][2] * r[2];
}

// Converts the difference as given, with no lattice image chosen.
double CartesianLength(const CellGeometry& g, const double d[3]) {
  double r[3];
  FractionalToCartesian(g, d, r);
  return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

double MinimalImage(const CellGeometry& g, const double from[3], const double to[3], double delta[3]) {
  double base[3];
  for (int k = 0; k < 3; ++k) {
    base[k] = to[k] - from[k];
    // For a difference of 0.7 this gives 0.7 - 1 = -0.3.
    base[k] -= std::round(base[k]);
  }
  // In an oblique cell the nearest image may lie one cell beyond the
  // rounded difference.
  double best = -1.0;
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int k = -1; k <= 1; ++k) {
        const double d[3] = {base[0] + i, base[1] + j, base[2] + k};
        double r[3];
        FractionalToCartesian(g, d, r);
        const double length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        // On equal lengths the first translation tried (i = j = k = -1 first) is kept.
        if (best < 0.0 || length < best) {
          best = length;
          for (int m = 0; m < 3; ++m) delta[m] = r[m];
        }
      }
  return best;
}
