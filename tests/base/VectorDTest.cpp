/*
 * Exercises double vectors, namely VectorD views over caller storage, fixed Vector3D and resizable
 * VectorXD, and the float Vector3F: dot and cross products, negated copies, element-wise division,
 * norm, reduction modulo one, and whether copies and clones own or share their elements. The death
 * tests fix the assertion texts for length mismatches.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/VectorD.h"
#include "core/VectorF.h"

namespace {

TEST(VectorD, DotCrossNegateAndDivide) {
  Vector3D a(1, 2, 3), b(4, 5, 6);
  EXPECT_DOUBLE_EQ(a.Dot(b), 32.0);
  // DotExternal is the cross product: (2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4) = (-3, 6, -3),
  // orthogonal to a as checked next.
  Vector3D cross = a.DotExternal(b);
  EXPECT_DOUBLE_EQ(cross[0], -3.0);
  EXPECT_DOUBLE_EQ(cross[1], 6.0);
  EXPECT_DOUBLE_EQ(cross[2], -3.0);
  EXPECT_DOUBLE_EQ(cross.Dot(a), 0.0);

  // nInit reads only as many elements as the target has.
  double longer[4] = {1, -2, 3, 99};
  VectorD source(longer, 4);
  VectorXD negated(3);
  // The three target elements get -1, 2 and -3, and 99 is never read.
  negated.nInit(source);
  EXPECT_DOUBLE_EQ(negated[0], -1.0);
  EXPECT_DOUBLE_EQ(negated[1], 2.0);
  EXPECT_DOUBLE_EQ(negated[2], -3.0);

  // Div writes through a const view.
  double values[3] = {8, 9, 10};
  const VectorD view(values, 3);
  // Each element is divided by b's: 8 / 4 = 2, 9 / 5 = 1.8, 10 / 6.
  view.Div(b);
  EXPECT_DOUBLE_EQ(values[0], 2.0);
  EXPECT_DOUBLE_EQ(values[1], 1.8);
  EXPECT_DOUBLE_EQ(values[2], 10.0 / 6.0);

  EXPECT_DOUBLE_EQ(Vector3D(3, 4, 0).Norm(), 5.0);
}

TEST(VectorD, ViewsShareOwnersCopy) {
  double data[2] = {1, 2};
  VectorD view(data, 2);
  std::unique_ptr<VectorD> clone(view.Clone());
  data[0] = 5;
  EXPECT_EQ((*clone)[0], 5);  // a view clone shares the elements
  EXPECT_EQ(clone->refCount_, 0);

  Vector3D owned(1, 2, 3);
  Vector3D copy(owned);
  // p_ points at the copy's own storage, so writing owned leaves it alone.
  EXPECT_EQ(copy.p_, copy.data());
  owned[0] = 7;
  EXPECT_EQ(copy[0], 1);
  std::unique_ptr<Vector3D> ownedClone(owned.Clone());
  owned[0] = 8;
  EXPECT_EQ((*ownedClone)[0], 7);

  VectorXD x(2);
  x[1] = 4;
  VectorXD y(x);
  x[1] = 0;
  EXPECT_EQ(y[1], 4);
  // Resizing keeps the existing elements and zeroes the new ones.
  y.Resize(4);
  EXPECT_EQ(y.size(), 4);
  EXPECT_EQ(y[1], 4);
  EXPECT_EQ(y[3], 0);
}

TEST(VectorD, ReduceModOneOnOwnElements) {
  Vector3D t(-0.25, 1.0, 2.5);
  // -0.25 goes to 0.75, 1.0 to exactly 0 and 2.5 to 0.5.
  t.ReduceModOne();
  EXPECT_DOUBLE_EQ(t[0], 0.75);
  EXPECT_EQ(t[1], 0.0);
  EXPECT_DOUBLE_EQ(t[2], 0.5);
}

TEST(VectorF, InitializeAndInlineCopies) {
  const float src[3] = {1.5f, 2.5f, 3.5f};
  Vector3F v;
  v.Initialize(src, 3);
  EXPECT_EQ(v[2], 3.5f);
  Vector3F copy(v);
  v[2] = 0;
  EXPECT_EQ(copy[2], 3.5f);
  EXPECT_EQ(copy.p_[2], 3.5f);
}

TEST(VectorDeathTest, LengthMismatchesStopTheProgramWithTheirTexts) {
  EXPECT_DEATH(
      {
        Vector3D a;
        VectorXD b(2);
        std::printf("%g", a.Dot(b));
      },
      "include/base/VectorD.h:[0-9]+: .*VectorD::Dot.*: Assertion `dim_ == V.dim_' failed");
  // nInit needs a source at least as long as the target.
  EXPECT_DEATH(
      {
        VectorXD a(4);
        Vector3D b;
        a.nInit(b);
      },
      "include/base/VectorD.h:[0-9]+: .*VectorD::nInit.*: Assertion `dim_ <= V.dim_' failed");
  // The cross product needs three or more elements on both sides.
  EXPECT_DEATH(
      {
        Vector3D a;
        VectorXD b(2);
        a.DotExternal(b);
      },
      "Assertion `dim_ >= 3 && V.dim_ >= 3' failed");
  auto shortSource = [] {
    Vector3F v;
    const float src[2] = {1, 2};
    v.Initialize(src, 2);
  };
  EXPECT_DEATH(shortSource(),
               "include/core/VectorF.h:[0-9]+: .*VectorF::Initialize.*: Assertion `dim_ == dim' failed");
}

}  // namespace
