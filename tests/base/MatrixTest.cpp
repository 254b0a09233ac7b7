/*
 * Exercises the dense double matrix types through their results: column-major access through a
 * leading dimension, inverse and determinant, plain and transposed products, composition of 4x4
 * affine operators whose corner carries a sign, tolerance-based equality, reduction modulo one and
 * removal of duplicate operators from a list. FromRows and Operator build owning MatrixDD values,
 * and ExpectNear compares them element by element. Views (MatrixD over caller storage) and owning
 * matrices (MatrixDD, Matrix3D) are checked for who holds the elements after copy, clone and
 * assignment. The death tests fix the exact assertion texts printed when a shape rule is broken.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/MatrixD.h"

namespace {

// Builds an owning matrix from rows written as they read on paper.
MatrixDD FromRows(const std::vector<std::vector<double>>& rows) {
  // rows[0] supplies the column count, so at least one row is needed and every inner row must have
  // that many entries.
  MatrixDD m(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (int i = 0; i < m.rows(); ++i)
    for (int j = 0; j < m.cols(); ++j) m(i, j) = rows[i][j];
  return m;
}

// The shape checks are ASSERTs so that a mismatch ends the comparison before the loop indexes past
// the smaller matrix; each failing element names its (i, j).
void ExpectNear(const MatrixD& actual, const MatrixD& expected, double tol = 1e-12) {
  ASSERT_EQ(actual.rows(), expected.rows());
  ASSERT_EQ(actual.cols(), expected.cols());
  for (int i = 0; i < actual.rows(); ++i)
    for (int j = 0; j < actual.cols(); ++j)
      EXPECT_NEAR(actual(i, j), expected(i, j), tol) << "element (" << i << ", " << j << ")";
}

// An affine 4x4 operator from R (row-major), t and the corner w.
MatrixDD Operator(const double (&r)[9], const double (&t)[3], double w) {
  MatrixDD m(4, 4);
  // The bottom row's first three entries are never written by the loop, so zeroing first gives the
  // layout [R t; 0 w].
  m.SetZero();
  for (int i = 0; i < 3; ++i) {
    // r is row-major: r[3 i + j] is row i, column j, so {0, -1, 0, ...} puts (0, -1, 0) in the
    // first row.
    for (int j = 0; j < 3; ++j) m(i, j) = r[3 * i + j];
    m(i, 3) = t[i];
  }
  m(3, 3) = w;
  return m;
}

TEST(MatrixD, StorageIsColumnMajorWithLeadingDimension) {
  double data[6] = {1, 2, 3, 4, 5, 6};  // two columns of a 3-row array
  // Element (i, j) is data[i + 3 j]: (1, 1) reads data[4] = 5, and data[2], outside the 2x2 block,
  // is skipped.
  MatrixD view(data, 2, 2, 3);          // top 2x2 block
  EXPECT_EQ(view(0, 0), 1);
  EXPECT_EQ(view(1, 0), 2);
  EXPECT_EQ(view(0, 1), 4);
  EXPECT_EQ(view(1, 1), 5);
}

TEST(MatrixD, InverseAndDeterminantAgainstHandValues) {
  MatrixDD a = FromRows({{4, 7}, {2, 6}});
  // 4 * 6 - 7 * 2 = 10, and the inverse below is [[6, -7], [-2, 4]] / 10.
  EXPECT_NEAR(a.Determinant(), 10.0, 1e-12);
  MatrixDD inverse(a, 'I');
  ExpectNear(inverse, FromRows({{0.6, -0.7}, {-0.2, 0.4}}));
  ExpectNear(a, FromRows({{4, 7}, {2, 6}}));  // the source is not touched

  // One row interchange: U = [[3, 1], [0, 2]], the sign flips once.
  EXPECT_NEAR(FromRows({{0, 2}, {3, 1}}).Determinant(), -6.0, 1e-12);
  // Two interchanges cancel.
  EXPECT_NEAR(FromRows({{0, 0, 2}, {3, 0, 0}, {0, 5, 0}}).Determinant(), 30.0, 1e-12);
  // Swapping only the first two rows gives diag(3, 2, 5), one interchange: 3 * 2 * 5 = 30,
  // negated.
  EXPECT_NEAR(FromRows({{0, 2, 0}, {3, 0, 0}, {0, 0, 5}}).Determinant(), -30.0, 1e-12);
}

TEST(MatrixD, SingularInverseLeavesTheMatrixUnchanged) {
  MatrixDD singular = FromRows({{1, 2}, {2, 4}});
  // Invert reports a singular matrix by returning false; Inverse, which returns the matrix itself,
  // must then leave every element as it was.
  EXPECT_FALSE(singular.Invert());
  singular.Inverse();
  ExpectNear(singular, FromRows({{1, 2}, {2, 4}}));
  // 1 * 4 - 2 * 2 is exactly zero, so the determinant is compared without a tolerance.
  EXPECT_EQ(singular.Determinant(), 0.0);
}

TEST(MatrixD, MgInverseKeepsTheTimeReversalSign) {
  const double r[9] = {0, -1, 0, 1, -1, 0, 0, 0, 1};  // 3-fold rotation
  MatrixDD op = Operator(r, {0.25, 0, 0.5}, -1.0);
  // 'N' copies op unchanged; MgInverse then inverts that copy in place.
  MatrixDD inverse(op, 'N');
  inverse.MgInverse();
  EXPECT_EQ(inverse(3, 3), -1.0);
  // Affine product op * inverse is the identity.
  MatrixDD product(4, 4);
  // The corners multiply, -1 * -1 = 1, so the composed corner is 1 while the rest forms the affine
  // identity.
  product.Compose(op, inverse);
  EXPECT_EQ(product(3, 3), 1.0);
  EXPECT_TRUE(product.IsIdentity());
}

TEST(MatrixD, MultiplyPlainAndTransposed) {
  MatrixDD a = FromRows({{1, 2}, {3, 4}, {5, 6}});
  MatrixDD gram(2, 2);
  // 'T', 'N' gives a^T a: (0, 0) = 1 + 9 + 25 = 35, (0, 1) = 2 + 12 + 30 = 44, (1, 1) = 4 + 16 +
  // 36 = 56.
  gram.Multiply(a, a, 'T', 'N');
  ExpectNear(gram, FromRows({{35, 44}, {44, 56}}));

  MatrixDD b = FromRows({{1, 0, 2}, {0, 1, 3}});
  MatrixDD ab(3, 3);
  // Row 3 of a times b: (5, 6) gives 5, 6 and 5 * 2 + 6 * 3 = 28.
  ab.Multiply(a, b);
  ExpectNear(ab, FromRows({{1, 2, 8}, {3, 4, 18}, {5, 6, 28}}));

  // A result smaller than the product receives the overlapping block only.
  MatrixDD corner(2, 2);
  corner.Multiply(a, b);
  ExpectNear(corner, FromRows({{1, 2}, {3, 4}}));
}

TEST(MatrixD, ComposeWithNegativeCornersMatchesPositiveOnes) {
  const double r[9] = {0, -1, 0, 1, -1, 0, 0, 0, 1};
  const double s[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
  MatrixDD aPlus = Operator(r, {0, 0, 1.0 / 3}, 1), bPlus = Operator(s, {0.5, 0, 0.5}, 1);
  MatrixDD aMinus = Operator(r, {0, 0, 1.0 / 3}, -1), bMinus = Operator(s, {0.5, 0, 0.5}, -1);

  MatrixDD plus(4, 4), minus(4, 4), mixed(4, 4);
  plus.Compose(aPlus, bPlus);
  minus.Compose(aMinus, bMinus);
  // With corners 1 and -1 the composed corner is -1.
  mixed.Compose(aPlus, bMinus);
  EXPECT_EQ(minus(3, 3), 1.0);
  EXPECT_EQ(mixed(3, 3), -1.0);
  // With both corners -1 the result matches plus in every element, so the signs reach no rotation
  // or translation entry.
  ExpectNear(minus, plus);
  // Rotation R_A R_B and translation R_A t_B + t_A.
  const double rs[9] = {0, 1, 0, -1, 1, 0, 0, 0, 1};
  // R_A t_B = (0, 0.5, 0.5), plus t_A = (0, 0, 1/3) gives (0, 0.5, 0.8333); the translation is not
  // reduced modulo one.
  ExpectNear(plus, Operator(rs, {0, 0.5, 0.5 + 1.0 / 3}, 1));
  // The operands keep their corners.
  EXPECT_EQ(aMinus(3, 3), -1.0);
  EXPECT_EQ(bMinus(3, 3), -1.0);
}

TEST(MatrixD, TripleProductIsAChangeOfSetting) {
  // A cyclic permutation of the axes moves a 2-fold along c onto b.
  const double p[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  const double rot[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};  // 2-fold along c
  MatrixDD P = Operator(p, {0, 0, 0}, 1);
  MatrixDD R = Operator(rot, {0, 0, 0.5}, 1);
  MatrixDD Pinv(P, 'I');
  MatrixDD out(4, 4);
  // out = Pinv R P with P applied first: (x, y, z) goes to (z, x, y), then to (-z, -x, y) plus (0,
  // 0, 0.5), then back to (-x, y, -z) plus (0, 0.5, 0).
  TripleProduct(out, Pinv, R, P);
  const double expected[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  ExpectNear(out, Operator(expected, {0, 0.5, 0}, 1));
}

TEST(MatrixD, IsEqualSeesTranslationsOneApartUntilReduced) {
  const double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  MatrixDD zero = Operator(r, {0, 0.5, 0}, 1), one = Operator(r, {1, 0.5, 0}, 1);
  EXPECT_FALSE(zero.IsEqual(one));
  // In column-major storage column 3 starts at p_ + 3 ld_, and its top three entries are the
  // translation, one after another.
  double* translation = one.p_ + 3 * one.ld_;
  // The 1 becomes 0, leaving (0, 0.5, 0) as in zero.
  ReduceModOne(translation, 3);
  EXPECT_TRUE(zero.IsEqual(one));
  // Within the tolerance counts as equal, beyond it does not.
  one(1, 3) = 0.5 + 1e-7;
  EXPECT_TRUE(zero.IsEqual(one));
  one(1, 3) = 0.5 + 2e-7;
  EXPECT_FALSE(zero.IsEqual(one));
  // Different shapes are never equal.
  MatrixDD narrow(4, 3);
  narrow.SetIdentity();
  // 4x3 against 4x4: the shapes differ even though the overlapping elements agree.
  EXPECT_FALSE(zero.IsEqual(narrow));
}

TEST(ReduceModOne, BringsValuesIntoTheUnitInterval) {
  struct Case {
    double in, out;
  };
  // Values this close to an integer, on either side, come out as exactly 0: -1e-20 + 1 rounds to
  // 1.0, which EXPECT_LT would reject, while 0.9999 is kept.
  const Case cases[] = {{0.25, 0.25}, {-0.25, 0.75},   {1.0, 0.0},  {2.5, 0.5},      {-1e-20, 0.0},
                        {1e-8, 0.0},  {1 - 1e-8, 0.0}, {-3.0, 0.0}, {0.9999, 0.9999}};
  for (const Case& c : cases) {
    double v = c.in;
    ReduceModOne(&v, 1);
    EXPECT_NEAR(v, c.out, 1e-15) << "input " << c.in;
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
  }
}

TEST(MatrixD, RemoveDuplicateMatricesKeepsFirstOccurrencesInOrder) {
  const double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double s[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
  TypedVector<MatrixD> list;
  auto* a = new MatrixDD(Operator(r, {0, 0, 0}, 1));
  auto* b = new MatrixDD(Operator(s, {0, 0, 0}, 1));
  // Off by 1e-9 in its translation, this counts as equal to a.
  auto* aAgain = new MatrixDD(Operator(r, {0, 0, 1e-9}, 1));
  // Same rotation as b but a different translation, so it is kept.
  auto* c = new MatrixDD(Operator(s, {0.5, 0, 0}, 1));
  auto* bAgain = new MatrixDD(Operator(s, {0, 0, 0}, 1));
  list.add(a);
  list.add(b);
  list.add(aAgain);
  list.add(c);
  list.add(bAgain);
  // Later matrices equal to an earlier one are dropped, here aAgain and bAgain; the kept pointers
  // stay in their original order.
  RemoveDuplicateMatrices(list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], b);
  EXPECT_EQ(list[2], c);
}

// Many operators with near copies (within and just beyond the tolerance, in
// every element), other shapes and non-finite or huge elements: the kept
// matrices are those no earlier matrix equals, as a pairwise search finds.
TEST(MatrixD, RemoveDuplicateMatricesAgreesWithPairwiseComparison) {
  std::vector<MatrixDD> pool;
  unsigned state = 12345;
  // A fixed-seed linear congruential generator, so every run builds the same pool.
  auto next = [&state]() { return (state = state * 1103515245u + 12345u) >> 16; };
  for (int n = 0; n < 60; ++n) {
    double r[9], t[3];
    // Rotation entries are -1, 0 or 1 and translations multiples of 0.25, so exact repeats also
    // occur among the 60.
    for (double& x : r) x = static_cast<double>(next() % 3) - 1.0;
    for (double& x : t) x = static_cast<double>(next() % 4) / 4.0;
    pool.push_back(Operator(r, t, 1));
  }
  // 0.5 and 0.99 tolerances stay within it, 1.01 and 3.0 go beyond it; the sign is chosen at
  // random below.
  const double steps[] = {0.5, 0.99, 1.01, 3.0};  // in tolerances
  for (int n = 0; n < 120; ++n) {
    MatrixDD copy = pool[next() % 60];
    const int element = static_cast<int>(next() % 16);
    // Any of the 16 entries may move, the bottom row and the corner included.
    copy.p_[element] += steps[next() % 4] * kSymmetryTolerance * (next() % 2 != 0 ? 1.0 : -1.0);
    pool.push_back(copy);
  }
  pool.push_back(FromRows({{1, 0}, {0, 1}}));
  pool.push_back(FromRows({{1, 0}, {0, 1}}));
  pool.push_back(FromRows({{1, 0, 0}, {0, 1, 0}}));
  // The NaN and huge copies of pool[3] are judged by IsEqual itself in the reference loop, so the
  // test demands agreement, not a given outcome for them.
  MatrixDD odd = pool[3];
  odd(0, 0) = std::nan("");
  pool.push_back(odd);
  odd(0, 0) = 1e308;
  pool.push_back(odd);
  pool.push_back(odd);
  pool.push_back(pool[3]);
  TypedVector<MatrixD> list;
  std::vector<const MatrixD*> expected;
  for (size_t i = 0; i < pool.size(); ++i) {
    auto* m = new MatrixDD(pool[i]);
    list.add(m);
    bool seen = false;
    // An entry survives only if no earlier pool entry equals it, removed ones included; with a
    // tolerance equality is not transitive, so C near B near A but far from A must still go.
    for (size_t j = 0; j < i && !seen; ++j) seen = pool[i].IsEqual(pool[j]);
    if (!seen) expected.push_back(m);
  }
  RemoveDuplicateMatrices(list);
  ASSERT_EQ(list.size(), expected.size());
  // Pointers are compared, so the kept objects must be the very ones added, in order.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(list[i], expected[i]) << "kept matrix " << i;
}

TEST(MatrixDD, ResizeKeepsElementsOnlyForTheSameShape) {
  MatrixDD m = FromRows({{1, 2}, {3, 4}});
  const double* before = m.p_;
  // Resizing to the same shape keeps the buffer and its elements.
  m.Resize(2, 2);
  EXPECT_EQ(m.p_, before);
  ExpectNear(m, FromRows({{1, 2}, {3, 4}}));
  m.Resize(3, 1);
  EXPECT_EQ(m.rows(), 3);
  EXPECT_EQ(m.cols(), 1);
  // The leading dimension follows the new row count, so column j starts at p_ + 3 j.
  EXPECT_EQ(m.ld_, 3);
  m(2, 0) = 9;  // the whole new shape is addressable
  EXPECT_EQ(m(2, 0), 9);
}

TEST(MatrixDD, InitializeWritesOnlyTheOverlap) {
  const double big[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3x3 column-major
  MatrixDD small(2, 2);
  // big reads as [[1, 4, 7], [2, 5, 8], [3, 6, 9]]; the 2x2 overlap [[1, 4], [2, 5]] is scaled by
  // 2.
  small.Initialize(big, 3, 3, 3, 'N', 2.0);
  ExpectNear(small, FromRows({{2, 8}, {4, 10}}));
  // 'T' reads the transpose, whose top-left block is [[1, 2], [4, 5]].
  small.Initialize(big, 3, 3, 3, 'T', 1.0);
  ExpectNear(small, FromRows({{1, 2}, {4, 5}}));

  const double tiny[1] = {7};
  MatrixDD target = FromRows({{1, 2}, {3, 4}});
  // Only (0, 0) overlaps a 1x1 source; the other three elements keep their values.
  target.Initialize(tiny, 1, 1, 1);
  ExpectNear(target, FromRows({{7, 2}, {3, 4}}));

  // A source whose leading dimension exceeds its rows.
  MatrixDD fromBlock(2, 2);
  // With ld 3, column 1 of the source starts at big[3], giving 4 and 5 and skipping big[2].
  fromBlock.Initialize(big, 2, 2, 3);
  ExpectNear(fromBlock, FromRows({{1, 4}, {2, 5}}));
}

TEST(MatrixDD, ConstructionCopiesTransposesAndClones) {
  MatrixDD a = FromRows({{1, 2, 3}, {4, 5, 6}});
  MatrixDD t(a, 'T');
  ExpectNear(t, FromRows({{1, 4}, {2, 5}, {3, 6}}));

  MatrixD view(a.p_, 2, 3, 2);
  // Cloning a view yields an owning MatrixDD, as the dynamic_cast shows.
  CloneableObj* cloned = view.Clone();
  auto* copy = dynamic_cast<MatrixDD*>(cloned);
  ASSERT_NE(copy, nullptr);
  a(0, 0) = 100;  // the clone owns its own elements
  EXPECT_EQ((*copy)(0, 0), 1);
  // A clone starts with no references, whatever list holds the source.
  EXPECT_EQ(copy->refCount_, 0);
  delete cloned;

  MatrixDD assigned;
  // Assignment copies the elements: the later write to a(1, 2), which held 6, does not reach
  // assigned.
  assigned = a;
  a(1, 2) = -1;
  EXPECT_EQ(assigned(1, 2), 6);
}

TEST(Matrix3D, DefaultIsIdentityAndCopiesOwnTheirElements) {
  Matrix3D m;
  EXPECT_TRUE(m.IsIdentity());
  m(0, 1) = 5;
  Matrix3D copy(m);
  // p_ points into the copy's own array m, so writes to the source do not show through.
  EXPECT_EQ(copy.p_, copy.m);
  m(0, 1) = 6;
  EXPECT_EQ(copy(0, 1), 5);
  std::unique_ptr<Matrix3D> clone(copy.Clone());
  EXPECT_EQ(clone->p_, clone->m);
  EXPECT_EQ((*clone)(0, 1), 5);
  Matrix3D assigned;
  assigned = m;
  // Assignment also points p_ at the target's own array, not at the source's.
  EXPECT_EQ(assigned.p_, assigned.m);
  EXPECT_EQ(assigned(0, 1), 6);
}

TEST(MatrixDeathTest, ShapeViolationsStopTheProgramWithTheirTexts) {
  EXPECT_DEATH(
      {
        MatrixDD m(2, 2);
        m(2, 0) = 1;
      },
      "include/base/MatrixD.h:[0-9]+: double& MatrixD::operator\\(\\)\\(int, int\\): Assertion "
      "`i<dim_\\[0\\] && i>=0 && j<dim_\\[1\\] && j>=0' failed");
  // m is const here, so the const overload of operator() is the one that must assert.
  EXPECT_DEATH(
      {
        const MatrixDD m(2, 2);
        std::printf("%g", m(0, -1));
      },
      "const double& MatrixD::operator\\(\\)\\(int, int\\) const: Assertion");
  // Only square matrices can be inverted.
  EXPECT_DEATH(
      {
        MatrixDD m(2, 3);
        m.Inverse();
      },
      "src/base/MatrixD.cpp:[0-9]+: MatrixD& MatrixD::Inverse\\(\\): Assertion `dim_\\[0\\] == "
      "dim_\\[1\\]' failed");
  auto unknownOp = [] {
    MatrixDD m(2, 2);
    const double src[4] = {1, 2, 3, 4};
    // 'X' is neither 'N' nor 'T', so Initialize reaches its assert(0).
    m.Initialize(src, 2, 2, 2, 'X', 1.0);
  };
  EXPECT_DEATH(unknownOp(),
               "src/base/MatrixD.cpp:[0-9]+: void MatrixD::Initialize\\(const double\\*, int, int, int, "
               "char, double\\): Assertion `0' failed");
}

}  // namespace
