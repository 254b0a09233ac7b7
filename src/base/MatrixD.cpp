#include "base/MatrixD.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/Lapack.h"

namespace {

// Copies a matrix into a contiguous column-major buffer (leading dimension =
// rows) so that operands can be changed or aliased safely.
std::vector<double> Contiguous(const MatrixD& a) {
  std::vector<double> out(static_cast<size_t>(std::max(a.dim_[0], 0)) *
                          static_cast<size_t>(std::max(a.dim_[1], 0)));
  for (int j = 0; j < a.dim_[1]; ++j)
    for (int i = 0; i < a.dim_[0]; ++i) out[i + static_cast<size_t>(j) * a.dim_[0]] = a.p_[i + j * a.ld_];
  return out;
}

bool Overlaps(const MatrixD& a, const MatrixD& b) {
  if (a.p_ == nullptr || b.p_ == nullptr) return false;
  const double* aEnd = a.p_ + (a.dim_[1] > 0 ? (a.dim_[1] - 1) * a.ld_ + a.dim_[0] : 0);
  const double* bEnd = b.p_ + (b.dim_[1] > 0 ? (b.dim_[1] - 1) * b.ld_ + b.dim_[0] : 0);
  return a.p_ < bEnd && b.p_ < aEnd;
}

CBLAS_TRANSPOSE BlasOp(char op) { return (op == 'T' || op == 't') ? CblasTrans : CblasNoTrans; }
bool Transposed(char op) { return op == 'T' || op == 't'; }

// LU factorisation and inversion of the leading n x n block of a (leading
// dimension lda); false when the matrix is singular.
bool InvertInPlace(double* a, int n, int lda) {
  if (n <= 0) return true;
  const int work = n + (n % 2);  // n, plus one if odd
  std::vector<int> pivots(static_cast<size_t>(work));
  std::vector<double> scratch(static_cast<size_t>(work));
  int info = 0;
  int rows = n, ldaCopy = lda, lwork = work;
  dgetrf_(&rows, &rows, a, &ldaCopy, pivots.data(), &info);
  if (info != 0) return false;
  dgetri_(&rows, a, &ldaCopy, pivots.data(), scratch.data(), &lwork, &info);
  return info == 0;
}

}  // namespace

void ReduceModOne(double* values, int count) {
  for (int i = 0; i < count; ++i) {
    double r = values[i] - std::floor(values[i]);
    if (r <= kSymmetryTolerance || r >= 1.0 - kSymmetryTolerance) r = 0.0;
    values[i] = r;
  }
}

CloneableObj* MatrixD::Clone() const { return new MatrixDD(*this, 'N'); }

MatrixD& MatrixD::Initialize(const double* src, int rows, int cols, int ld, char op, double scale) {
  if (op == 'N' || op == 'I') {
    const int nr = std::min(rows, dim_[0]);
    const int nc = std::min(cols, dim_[1]);
    for (int j = 0; j < nc; ++j)
      for (int i = 0; i < nr; ++i) p_[i + j * ld_] = src[i + j * ld] * scale;
    if (op == 'I') Inverse();
  } else if (op == 'T') {
    const int nr = std::min(cols, dim_[0]);
    const int nc = std::min(rows, dim_[1]);
    for (int j = 0; j < nc; ++j)
      for (int i = 0; i < nr; ++i) p_[i + j * ld_] = src[j + i * ld] * scale;
  } else {
    OSKA_ASSERT(0, "src/base/MatrixD.cpp", "void MatrixD::Initialize(const double*, int, int, int, char, double)");
  }
  return *this;
}

void MatrixD::SetZero() {
  for (int j = 0; j < dim_[1]; ++j)
    for (int i = 0; i < dim_[0]; ++i) p_[i + j * ld_] = 0.0;
}

void MatrixD::SetIdentity() {
  SetZero();
  const int n = std::min(dim_[0], dim_[1]);
  for (int i = 0; i < n; ++i) p_[i + i * ld_] = 1.0;
}

void MatrixD::Scale(double factor) {
  for (int j = 0; j < dim_[1]; ++j)
    if (dim_[0] > 0) cblas_dscal(dim_[0], factor, p_ + j * ld_, 1);
}

bool MatrixD::Invert() {
  OSKA_ASSERT(dim_[0] == dim_[1], "src/base/MatrixD.cpp", "MatrixD& MatrixD::Inverse()");
  // Work on a copy so that a singular matrix stays as it was.
  std::vector<double> a = Contiguous(*this);
  if (!InvertInPlace(a.data(), dim_[0], std::max(dim_[0], 1))) return false;
  Initialize(a.data(), dim_[0], dim_[1], std::max(dim_[0], 1), 'N', 1.0);
  return true;
}

MatrixD& MatrixD::Inverse() {
  Invert();
  return *this;
}

MatrixD& MatrixD::MgInverse() {
  OSKA_ASSERT(dim_[0] == dim_[1], "src/base/MatrixD.cpp", "MatrixD& MatrixD::MgInverse()");
  if (dim_[0] <= 0) return *this;
  double& corner = p_[(dim_[0] - 1) + (dim_[1] - 1) * ld_];
  const double w = corner;
  corner = 1.0;
  if (!Invert()) {
    corner = w;  // singular: unchanged
    return *this;
  }
  corner *= w;
  return *this;
}

MatrixD& MatrixD::Multiply(const MatrixD& A, const MatrixD& B, char opA, char opB, double alpha, double beta) {
  const int rowsOpA = Transposed(opA) ? A.dim_[1] : A.dim_[0];
  const int colsOpA = Transposed(opA) ? A.dim_[0] : A.dim_[1];
  const int rowsOpB = Transposed(opB) ? B.dim_[1] : B.dim_[0];
  const int colsOpB = Transposed(opB) ? B.dim_[0] : B.dim_[1];
  const int M = std::min(rowsOpA, dim_[0]);
  const int N = std::min(colsOpB, dim_[1]);
  const int K = std::min(colsOpA, rowsOpB);
  if (M <= 0 || N <= 0) return *this;
  if (K <= 0) {
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < M; ++i) p_[i + j * ld_] *= beta;
    return *this;
  }
  // DGEMM must not write an operand it reads: copy an aliased operand first.
  std::vector<double> copyA, copyB;
  const double* a = A.p_;
  const double* b = B.p_;
  int lda = A.ld_, ldb = B.ld_;
  if (Overlaps(*this, A)) {
    copyA = Contiguous(A);
    a = copyA.data();
    lda = std::max(A.dim_[0], 1);
  }
  if (Overlaps(*this, B)) {
    copyB = Contiguous(B);
    b = copyB.data();
    ldb = std::max(B.dim_[0], 1);
  }
  cblas_dgemm(CblasColMajor, BlasOp(opA), BlasOp(opB), M, N, K, alpha, a, lda, b, ldb, beta, p_, ld_);
  return *this;
}

namespace {

// A private contiguous copy of an operand whose last diagonal element is
// replaced by 1; operators (up to 4x4) stay on the stack.
class CornerFreeCopy {
public:
  explicit CornerFreeCopy(const MatrixD& source)
      : view_(Fill(source), std::max(source.dim_[0], 0), std::max(source.dim_[1], 0), std::max(source.dim_[0], 1)) {
  }
  const MatrixD& view() const { return view_; }
  double corner() const { return corner_; }

private:
  double* Fill(const MatrixD& source) {
    const int rows = std::max(source.dim_[0], 0), cols = std::max(source.dim_[1], 0);
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    double* data = small_;
    if (count > sizeof(small_) / sizeof(small_[0])) {
      large_.resize(count);
      data = large_.data();
    }
    for (int j = 0; j < cols; ++j)
      for (int i = 0; i < rows; ++i) data[i + static_cast<size_t>(j) * rows] = source.p_[i + j * source.ld_];
    if (rows > 0 && cols > 0) {
      double& c = data[(rows - 1) + static_cast<size_t>(cols - 1) * rows];
      corner_ = c;
      c = 1.0;
    }
    return data;
  }

  double small_[16];
  std::vector<double> large_;
  double corner_ = 1.0;
  MatrixD view_;
};

}  // namespace

MatrixD& MatrixD::Compose(const MatrixD& A, const MatrixD& B, char opA, char opB, double alpha, double beta) {
  // The operands may be read by other threads at the same time: their
  // corners are replaced in private copies, never in place.
  const CornerFreeCopy a(A);
  const CornerFreeCopy b(B);
  Multiply(a.view(), b.view(), opA, opB, alpha, beta);
  (*this)(A.dim_[0] - 1, B.dim_[1] - 1) = a.corner() * b.corner();
  return *this;
}

bool MatrixD::IsIdentity() const {
  for (int j = 0; j < dim_[1]; ++j)
    for (int i = 0; i < dim_[0]; ++i) {
      const double expected = (i == j) ? 1.0 : 0.0;
      if (!(std::fabs(p_[i + j * ld_] - expected) <= kSymmetryTolerance)) return false;
    }
  return true;
}

bool MatrixD::IsEqual(const MatrixD& other) const {
  // Comparing over this shape would read outside a narrower matrix.
  if (dim_[0] != other.dim_[0] || dim_[1] != other.dim_[1]) return false;
  for (int j = 0; j < dim_[1]; ++j)
    for (int i = 0; i < dim_[0]; ++i)
      if (!(std::fabs(p_[i + j * ld_] - other.p_[i + j * other.ld_]) <= kSymmetryTolerance)) return false;
  return true;
}

double MatrixD::Determinant() const {
  const int n = std::min(dim_[0], dim_[1]);
  if (n <= 0) return 1.0;
  std::vector<double> a = Contiguous(*this);
  std::vector<int> pivots(static_cast<size_t>(n));
  int rows = dim_[0], cols = dim_[1], lda = std::max(dim_[0], 1), info = 0;
  dgetrf_(&rows, &cols, a.data(), &lda, pivots.data(), &info);
  double det = 1.0;
  for (int i = 0; i < n; ++i) {
    det *= a[i + static_cast<size_t>(i) * lda];
    if (pivots[i] != i + 1) det = -det;
  }
  return det;
}

MatrixDD::MatrixDD(const MatrixD& source, char op) : MatrixD() {
  if (op == 'T' || op == 't') {
    Resize(source.dim_[1], source.dim_[0]);
    Initialize(source, 'T');
  } else {
    CopyFrom(source);
    if (op == 'I') Inverse();
  }
}

void MatrixDD::Resize(int rows, int cols) {
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  if (rows == dim_[0] && cols == dim_[1] && (p_ != nullptr || rows * cols == 0)) return;
  std::vector<double> fresh(static_cast<size_t>(rows) * static_cast<size_t>(cols), 0.0);
  storage_.swap(fresh);
  p_ = storage_.empty() ? nullptr : storage_.data();
  dim_[0] = rows;
  dim_[1] = cols;
  ld_ = rows;
}

void MatrixDD::CopyFrom(const MatrixD& other) {
  Resize(other.dim_[0], other.dim_[1]);
  if (p_ != nullptr) Initialize(other, 'N');
}

void MatrixDD::Take(MatrixDD& other) {
  storage_.swap(other.storage_);
  p_ = other.p_;
  dim_[0] = other.dim_[0];
  dim_[1] = other.dim_[1];
  ld_ = other.ld_;
  // The other side now holds our old array; give it a consistent empty state.
  other.storage_.clear();
  other.p_ = nullptr;
  other.dim_[0] = other.dim_[1] = 0;
  other.ld_ = 0;
}

namespace {
const double kIdentity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

Matrix3D::Matrix3D() : MatrixD(m, 3, 3, 3) { std::copy(kIdentity3, kIdentity3 + 9, m); }

Matrix3D::Matrix3D(const double* columnMajor) : MatrixD(m, 3, 3, 3) { std::copy(columnMajor, columnMajor + 9, m); }

Matrix3D::Matrix3D(const Matrix3D& other) : MatrixD(m, 3, 3, 3) { std::copy(other.m, other.m + 9, m); }

Matrix3D& Matrix3D::operator=(const Matrix3D& other) {
  // std::copy must not write into its own source range.
  if (this != &other) std::copy(other.m, other.m + 9, m);
  return *this;
}

Matrix3d_old::Matrix3d_old() { std::copy(kIdentity3, kIdentity3 + 9, m); }

Matrix3d_old::Matrix3d_old(const double* columnMajor) { std::copy(columnMajor, columnMajor + 9, m); }

void TripleProduct(MatrixD& out, const MatrixD& first, const MatrixD& second, const MatrixD& third) {
  // The intermediate has the shape of first * second; operators stay on the stack.
  const int rows = std::max(first.dim_[0], 0), cols = std::max(second.dim_[1], 0);
  double small[16];
  std::vector<double> large;
  double* data = small;
  if (static_cast<size_t>(rows) * static_cast<size_t>(cols) > 16) {
    large.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    data = large.data();
  }
  MatrixD temp(data, rows, cols, std::max(rows, 1));
  temp.SetZero();
  temp.Compose(first, second);
  out.Compose(temp, third);
}

namespace {

// A weighted sum of a matrix's elements: two matrices that are equal within
// kSymmetryTolerance have sums closer than kSymmetryTolerance times the sum of
// the weights, so sorting by it leaves only near neighbours to compare. The
// weights are irrational so that integer rotations rarely share a sum.
struct MatrixProjection {
  size_t index;
  int rows, cols;
  double sum;
};

constexpr double kProjectionWeightStep = 0.7548776662466927;

double ProjectionWeight(int element) { return 1.0 + kProjectionWeightStep * element; }

MatrixProjection ProjectionOf(const MatrixD& m, size_t index, double* magnitude) {
  MatrixProjection projection{index, m.dim_[0], m.dim_[1], 0.0};
  double size = 0.0;
  for (int j = 0; j < m.dim_[1]; ++j)
    for (int i = 0; i < m.dim_[0]; ++i) {
      const double weighted = ProjectionWeight(i + j * m.dim_[0]) * m.p_[i + j * m.ld_];
      projection.sum += weighted;
      size += std::fabs(weighted);
    }
  *magnitude = size;
  return projection;
}

bool ProjectionBefore(const MatrixProjection& a, const MatrixProjection& b) {
  if (a.rows != b.rows) return a.rows < b.rows;
  if (a.cols != b.cols) return a.cols < b.cols;
  return a.sum < b.sum;
}

}  // namespace

void RemoveDuplicateMatrices(VectorBase& list) {
  if (list.size() < 2) return;
  // Each entry is cast once: for the 192 operators of a cubic F group a cast
  // per comparison cost more than the comparisons themselves.
  std::vector<const MatrixD*> matrices(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    matrices[i] = dynamic_cast<const MatrixD*>(list[i]);
    OSKA_ASSERT(matrices[i] != NULL, "src/base/MatrixD.cpp", "void RemoveDuplicateMatrices(VectorBase&)");
  }
  // A matrix goes when it equals an earlier one: each equal pair marks its later member.
  std::vector<char> duplicate(matrices.size(), 0);
  auto compare = [&](size_t a, size_t b) {
    if (matrices[a]->IsEqual(*matrices[b])) duplicate[std::max(a, b)] = 1;
  };
  std::vector<MatrixProjection> sorted, unsorted;
  double largest = 0.0, weights = 0.0;
  for (size_t i = 0; i < matrices.size(); ++i) {
    double magnitude = 0.0;
    const MatrixProjection projection = ProjectionOf(*matrices[i], i, &magnitude);
    (std::isfinite(magnitude) ? sorted : unsorted).push_back(projection);
    if (std::isfinite(magnitude)) largest = std::max(largest, magnitude);
  }
  for (const MatrixProjection& p : sorted) {
    const int elements = std::max(p.rows, 0) * std::max(p.cols, 0);
    weights = std::max(weights, elements * ProjectionWeight(elements));
  }
  // The tolerance over every element, and the rounding of the sums.
  const double window = kSymmetryTolerance * weights * 1.01 + 1e-13 * largest;
  std::sort(sorted.begin(), sorted.end(), ProjectionBefore);
  for (size_t s = 0; s < sorted.size(); ++s)
    for (size_t t = s + 1; t < sorted.size() && sorted[t].rows == sorted[s].rows &&
                           sorted[t].cols == sorted[s].cols && sorted[t].sum - sorted[s].sum <= window;
         ++t)
      compare(sorted[s].index, sorted[t].index);
  // Elements too large (or not finite) for a sum: compared with every matrix.
  for (const MatrixProjection& odd : unsorted)
    for (size_t j = 0; j < matrices.size(); ++j)
      if (j != odd.index) compare(odd.index, j);
  for (size_t i = matrices.size(); i-- > 1;)
    if (duplicate[i]) list.remove(i);
}
