// Column-major matrices of doubles. MatrixD is a view (p_, dim_, ld_) that
// BLAS and LAPACK take in place; MatrixDD owns a heap array; Matrix3D keeps
// its nine elements inline. Element (i, j) lives at p_[i + j * ld_].
#pragma once

#include <vector>

#include "base/Assert.h"
#include "base/Object.h"
#include "base/Vector.h"
#include "base/VectorD.h"

// Absolute tolerance for comparing symmetry data: 2^-23.
constexpr double kSymmetryTolerance = 1.1920928955078125e-7;

class MatrixDD;

class MatrixD : public CloneableObj {
public:
  MatrixD() : p_(nullptr), dim_{0, 0}, ld_(0) {}
  MatrixD(double* data, int rows, int cols, int ld) : p_(data), dim_{rows, cols}, ld_(ld) {}
  MatrixD(double* data, int rows, int cols) : p_(data), dim_{rows, cols}, ld_(rows) {}
  // A view copies the view, not the elements.
  MatrixD(const MatrixD&) = default;
  ~MatrixD() override = default;

  // A new MatrixDD with the same shape and a copy of the elements.
  CloneableObj* Clone() const override;

  // The assertion's text is the condition as written: kept unformatted.
  // clang-format off
  double& operator()(int i, int j) {
    OSKA_ASSERT(i<dim_[0] && i>=0 && j<dim_[1] && j>=0, "include/base/MatrixD.h",
                "double& MatrixD::operator()(int, int)");
    return p_[i + j * ld_];
  }
  const double& operator()(int i, int j) const {
    OSKA_ASSERT(i<dim_[0] && i>=0 && j<dim_[1] && j>=0, "include/base/MatrixD.h",
                "const double& MatrixD::operator()(int, int) const");
    return p_[i + j * ld_];
  }
  // clang-format on

  int rows() const { return dim_[0]; }
  int cols() const { return dim_[1]; }

  // Copies a column-major rows x cols source (leading dimension ld) times
  // scale into the overlapping block of this matrix. op 'N' plain, 'T'
  // transposed, 'I' plain then inverted.
  MatrixD& Initialize(const double* src, int rows, int cols, int ld, char op = 'N', double scale = 1.0);
  MatrixD& Initialize(const MatrixD& src, char op = 'N', double scale = 1.0) {
    return Initialize(src.p_, src.dim_[0], src.dim_[1], src.ld_, op, scale);
  }

  void SetZero();
  // Zeros, then 1 on the first min(rows, cols) diagonal positions.
  void SetIdentity();
  // Multiplies every element by factor (DSCAL column by column).
  void Scale(double factor);

  // In-place inversion through LU factorisation. A singular matrix is left
  // unchanged; Invert reports it, Inverse does not.
  MatrixD& Inverse();
  bool Invert();
  // Inverts the affine part with the last diagonal element taken as 1, then
  // multiplies the result's last diagonal element by the original one.
  MatrixD& MgInverse();

  // this = alpha * op(A) * op(B) + beta * this (op 'N' or 'T') over the
  // overlapping shapes.
  MatrixD& Multiply(const MatrixD& A, const MatrixD& B, char opA = 'N', char opB = 'N', double alpha = 1.0,
                    double beta = 0.0);
  // The product of affine operators: as Multiply with the last diagonal
  // elements of A and B taken as 1; the result's element at (A's last row,
  // B's last column) is then the product of those two elements.
  MatrixD& Compose(const MatrixD& A, const MatrixD& B, char opA = 'N', char opB = 'N', double alpha = 1.0,
                   double beta = 0.0);

  bool IsIdentity() const;
  // Same shape and every element within the symmetry tolerance.
  bool IsEqual(const MatrixD& other) const;
  double Determinant() const;

  double* p_;
  int dim_[2];
  int ld_;

protected:
  // Owners copy contents, never the view; see the derived classes.
  MatrixD& operator=(const MatrixD&) = default;
};

class MatrixDD : public MatrixD {
public:
  MatrixDD() = default;
  MatrixDD(int rows, int cols) { Resize(rows, cols); }
  // A copy starts as an empty view: the source's view points into the
  // source's storage, which Resize would then take as its own.
  // NOLINTNEXTLINE(bugprone-copy-constructor-init)
  MatrixDD(const MatrixDD& other) : MatrixD() { CopyFrom(other); }
  // op 'N' copy, 'T' transpose, 'I' copy then invert.
  MatrixDD(const MatrixD& source, char op);
  MatrixDD(MatrixDD&& other) noexcept : MatrixD() { Take(other); }
  MatrixDD& operator=(const MatrixDD& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  MatrixDD& operator=(MatrixDD&& other) noexcept {
    if (this != &other) Take(other);
    return *this;
  }
  ~MatrixDD() override = default;

  MatrixDD* Clone() const override { return new MatrixDD(*this); }

  // Keeps the elements when the shape is unchanged; otherwise allocates a
  // fresh rows x cols array (contents undefined until written).
  void Resize(int rows, int cols);

private:
  void CopyFrom(const MatrixD& other);
  void Take(MatrixDD& other);
  std::vector<double> storage_;
};

class Matrix3D : public MatrixD {
public:
  // The identity.
  Matrix3D();
  // Nine elements in column-major order.
  explicit Matrix3D(const double* columnMajor);
  Matrix3D(const Matrix3D& other);
  Matrix3D& operator=(const Matrix3D& other);
  ~Matrix3D() override = default;

  Matrix3D* Clone() const override { return new Matrix3D(*this); }

  double m[9];
};

// Legacy 3x3 record kept for the class library; not a MatrixD.
class Matrix3d_old : public Object {
public:
  Matrix3d_old();
  explicit Matrix3d_old(const double* columnMajor);
  double& operator()(int i, int j) {
    OSKA_ASSERT(i < 3 && i >= 0 && j < 3 && j >= 0, "include/base/MatrixD.h",
                "double& Matrix3d_old::operator()(int, int)");
    return m[i + 3 * j];
  }
  double m[9];
};

// out = first * second * third, composed as affine operators.
void TripleProduct(MatrixD& out, const MatrixD& first, const MatrixD& second, const MatrixD& third);

// Removes every matrix that equals an earlier one; the first occurrences stay
// in their order. Every element of the list must be a MatrixD.
void RemoveDuplicateMatrices(VectorBase& list);
