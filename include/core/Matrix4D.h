// The 4x4 affine symmetry operator: rows 0-2 / columns 0-2 hold the
// rotation R, rows 0-2 of column 3 the translation t, row 3 is (0, 0, 0, w)
// with w = 1, or the time-reversal sign of a magnetic operator.
#pragma once

#include "base/MatrixD.h"

class Matrix4D : public MatrixD {
public:
  // The identity.
  Matrix4D();
  // Sixteen elements in column-major order.
  explicit Matrix4D(const double* columnMajor);
  // The block that overlaps a 4x4 matrix is copied over the identity.
  explicit Matrix4D(const MatrixD& source);
  Matrix4D(const Matrix4D& other);
  Matrix4D& operator=(const Matrix4D& other);
  ~Matrix4D() override = default;

  Matrix4D* Clone() const override { return new Matrix4D(*this); }

  // this = identity with the 3x3 block from nine row-major values.
  void SetRotation3x3(const double* rowMajor);
  // this = P * this (P: 16 column-major values).
  void PreMultiply(const double* P);
  // this = this * Q (Q: 16 column-major values).
  void PostMultiply(const double* Q);
  // this = Rot * this, Rot the rotation by angle (radians) about the unit
  // axis (x, y, z).
  void Rotate(double angle, double x, double y, double z);
  // Brings the translation into [0, 1) (the operator's normal form).
  void ReduceTranslation() { ReduceModOne(m + 12, 3); }

  double m[16];
};
