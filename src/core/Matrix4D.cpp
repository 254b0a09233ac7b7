/*
 * Matrix4D keeps its 16 values in its own array m in column-major order, so the entry at row i and
 * column j is m[i + 4 * j], and each constructor builds the MatrixD base over that same array. The
 * copy constructor and assignment therefore copy values and leave each object's base attached to
 * its own m. Products go through a scratch array that is copied back afterwards.
 */
#include "core/Matrix4D.h"

#include <algorithm>
#include <cmath>

namespace {

const double kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// out = a * b for column-major 4x4 arrays; out must not alias a or b.
void Product4(const double* a, const double* b, double* out) {
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a[i + 4 * k] * b[k + 4 * j];
      out[i + 4 * j] = sum;
    }
}

}  // namespace

Matrix4D::Matrix4D() : MatrixD(m, 4, 4, 4) { std::copy(kIdentity4, kIdentity4 + 16, m); }

Matrix4D::Matrix4D(const double* columnMajor) : MatrixD(m, 4, 4, 4) { std::copy(columnMajor, columnMajor + 16, m); }

// Starts from the identity, so m holds defined values before Initialize(source, 'N') runs.
Matrix4D::Matrix4D(const MatrixD& source) : MatrixD(m, 4, 4, 4) {
  std::copy(kIdentity4, kIdentity4 + 16, m);
  Initialize(source, 'N');
}

Matrix4D::Matrix4D(const Matrix4D& other) : MatrixD(m, 4, 4, 4) { std::copy(other.m, other.m + 16, m); }

Matrix4D& Matrix4D::operator=(const Matrix4D& other) {
  // std::copy must not write into its own source range.
  if (this != &other) std::copy(other.m, other.m + 16, m);
  return *this;
}

// Transposes into column-major storage: rowMajor[1] (row 0, column 1) lands in m[4]. The
// translation column and the bottom row are reset to the identity's values.
void Matrix4D::SetRotation3x3(const double* rowMajor) {
  std::copy(kIdentity4, kIdentity4 + 16, m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i + 4 * j] = rowMajor[3 * i + j];
}

// m becomes P * m, so P acts after the current transform. PostMultiply gives m * Q, so Q acts
// first.
void Matrix4D::PreMultiply(const double* P) {
  double result[16];
  Product4(P, m, result);
  std::copy(result, result + 16, m);
}

void Matrix4D::PostMultiply(const double* Q) {
  double result[16];
  Product4(m, Q, result);
  std::copy(result, result + 16, m);
}

// Axis-angle rotation by angle radians, written column by column. It is a pure rotation only when
// (x, y, z) has length 1. Being pre-multiplied, it acts after the existing transform.
void Matrix4D::Rotate(double angle, double x, double y, double z) {
  OSKA_ASSERT(p_ == m, "src/core/Matrix4D.cpp", "void Matrix4D::Rotate(double, double, double, double)");
  const double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
  const double rot[16] = {x * x * k + c,
                          x * y * k + z * s,
                          x * z * k - y * s,
                          0,
                          x * y * k - z * s,
                          y * y * k + c,
                          y * z * k + x * s,
                          0,
                          x * z * k + y * s,
                          y * z * k - x * s,
                          z * z * k + c,
                          0,
                          0,
                          0,
                          0,
                          1};
  PreMultiply(rot);
}
