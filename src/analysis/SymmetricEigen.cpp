/*
 * Diagonalises a symmetric 3 x 3 matrix by cyclic Jacobi rotations. Each rotation zeroes one
 * off-diagonal pair of a working copy and is also applied to v, whose columns become the
 * eigenvectors. The diagonal that remains holds the eigenvalues, which are sorted ascending at the
 * end.
 */
#include "analysis/SymmetricEigen.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kMaxSweeps = 50;

}  // namespace

void SymmetricEigen(const double matrix[3][3], double values[3], double vectors[3][3]) {
  double a[3][3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = matrix[i][j];
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    const double diagonal = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
    // Stops once the off-diagonal squares fall below 1e-30 of the diagonal squares, or after
    // kMaxSweeps sweeps.
    if (off <= 1e-30 * diagonal || off == 0.0) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        // t is the smaller-magnitude root of t^2 + 2 theta t - 1 = 0, so |t| <= 1 and each
        // rotation turns by at most 45 degrees.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
  }
  int order[3] = {0, 1, 2};
  // Sorts indices by diagonal entry; column order[k] of v, the eigenvector of values[k], is copied
  // as row k of vectors.
  std::sort(order, order + 3, [&a](int x, int y) { return a[x][x] < a[y][y]; });
  for (int k = 0; k < 3; ++k) {
    values[k] = a[order[k]][order[k]];
    for (int r = 0; r < 3; ++r) vectors[k][r] = v[r][order[k]];
  }
}
