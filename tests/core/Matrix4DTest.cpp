/*
 * Checks Matrix4D, a 4x4 operator kept column by column in its array m, so element (row, column)
 * sits at m[row + 4*column] and the translation is m[12..14]. Copies and clones must point p_ at
 * their own array. Rotations also turn the translation column. Products are checked in both
 * orders. ReduceTranslation brings translations into [0, 1).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/Matrix4D.h"

namespace {

TEST(Matrix4D, ConstructionAndCopiesKeepTheirOwnStorage) {
  Matrix4D identity;
  EXPECT_TRUE(identity.IsIdentity());
  // A default matrix is the identity, and its p_ points at its own m.
  EXPECT_EQ(identity.p_, identity.m);

  // Column-major: the second group of four is column 1, so m[4] = -1 is element (0, 1) and m[14] =
  // 0.25 is element (2, 3).
  const double columns[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0.5, 0, 0.25, 1};
  Matrix4D op(columns);
  EXPECT_EQ(op(1, 0), 1.0);
  EXPECT_EQ(op(0, 1), -1.0);
  EXPECT_EQ(op(2, 3), 0.25);

  Matrix4D copy(op);
  EXPECT_EQ(copy.p_, copy.m);
  // Writing to the source after the copy must leave the copy's 0.5 in place.
  op(0, 3) = 0.75;
  EXPECT_EQ(copy(0, 3), 0.5);
  std::unique_ptr<Matrix4D> clone(copy.Clone());
  EXPECT_EQ(clone->p_, clone->m);
  EXPECT_TRUE(clone->IsEqual(copy));
  EXPECT_EQ(clone->refCount_, 0);

  // From a smaller matrix: its block over the identity.
  Matrix3D rotation;
  rotation(0, 0) = -1;
  Matrix4D fromBlock(rotation);
  EXPECT_EQ(fromBlock(0, 0), -1.0);
  EXPECT_EQ(fromBlock(3, 3), 1.0);
  EXPECT_EQ(fromBlock(1, 1), 1.0);
}

TEST(Matrix4D, SetRotationAndProductsInBothOrders) {
  Matrix4D op;
  op(0, 3) = 0.5;
  const double rowMajor[9] = {0, -1, 0, 1, -1, 0, 0, 0, 1};
  // The nine values are read row by row, unlike the constructor: rowMajor[1] lands at (0, 1) and
  // rowMajor[3] at (1, 0).
  op.SetRotation3x3(rowMajor);
  EXPECT_EQ(op(0, 1), -1.0);
  EXPECT_EQ(op(1, 0), 1.0);
  EXPECT_EQ(op(1, 1), -1.0);
  EXPECT_EQ(op(0, 3), 0.0);  // reset to the identity first

  // A pure translation T by (1/2, 0, 0): P*op translates after rotating,
  // op*Q rotates the translation.
  const double shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 1};
  Matrix4D pre(op), post(op);
  pre.PreMultiply(shift);
  post.PostMultiply(shift);
  EXPECT_EQ(pre(0, 3), 0.5);
  EXPECT_EQ(pre(1, 3), 0.0);
  EXPECT_EQ(post(0, 3), 0.0);  // R * (1/2, 0, 0) = (0, 1/2, 0)
  EXPECT_EQ(post(1, 3), 0.5);
  EXPECT_EQ(post(0, 1), -1.0);
}

TEST(Matrix4D, RotateAboutAnAxis) {
  Matrix4D op;
  op(0, 3) = 1.0;  // the translation turns with the operator
  // A quarter turn about z carries the translation (1, 0, 0) to (0, 1, 0).
  op.Rotate(M_PI / 2, 0, 0, 1);
  EXPECT_NEAR(op(0, 0), 0.0, 1e-15);
  EXPECT_NEAR(op(1, 0), 1.0, 1e-15);
  EXPECT_NEAR(op(0, 1), -1.0, 1e-15);
  EXPECT_NEAR(op(0, 3), 0.0, 1e-15);
  EXPECT_NEAR(op(1, 3), 1.0, 1e-15);
  EXPECT_EQ(op(3, 3), 1.0);

  // A third of a turn about the body diagonal permutes the axes.
  Matrix4D diagonal;
  const double s = 1.0 / std::sqrt(3.0);
  diagonal.Rotate(2 * M_PI / 3, s, s, s);
  // Column 0 holds the image of x, so a 1 in row 1 means x goes to y. Likewise y goes to z and z
  // goes to x.
  EXPECT_NEAR(diagonal(1, 0), 1.0, 1e-12);
  EXPECT_NEAR(diagonal(2, 1), 1.0, 1e-12);
  EXPECT_NEAR(diagonal(0, 2), 1.0, 1e-12);
  EXPECT_NEAR(diagonal.Determinant(), 1.0, 1e-12);
}

TEST(Matrix4D, ReduceTranslationGivesTheNormalForm) {
  Matrix4D a, b;
  a(0, 3) = -0.5;
  // -0.5 must become 0.5, and this value just below 1 must come out as exactly 0, not 1 - 1e-9.
  a(2, 3) = 1.0 - 1e-9;
  b(0, 3) = 0.5;
  EXPECT_FALSE(a.IsEqual(b));
  a.ReduceTranslation();
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_EQ(a(2, 3), 0.0);
}

TEST(Matrix4DDeathTest, RotateNeedsItsOwnStorage) {
  auto foreignStorage = [] {
    Matrix4D op;
    double other[16] = {};
    // Pointing p_ away from m breaks the p_ == m rule that Rotate asserts. The regex accepts any
    // line number.
    op.p_ = other;
    op.Rotate(1.0, 0, 0, 1);
  };
  EXPECT_DEATH(foreignStorage(),
               "src/core/Matrix4D.cpp:[0-9]+: void Matrix4D::Rotate\\(double, double, double, "
               "double\\): Assertion `p_ == m' failed");
}

}  // namespace
