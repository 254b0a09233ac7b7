// Centring copies appended to an operator list, and the static class tables.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/CentringCopies.h"
#include "core/SpaceGroupStaticTables.h"

namespace {

// For each lattice letter, the two operators must repeat once per lattice point. Block b is
// shifted by centring vector b − 1, each translation is wrapped into [0, 1), and the 3x3 part
// stays unchanged.
TEST(CentringCopiesTest, AppendsOneBlockPerCentringVector) {
  struct Case {
    char letter;
    int setting;
    int latticePoints;
    std::vector<std::vector<double>> vectors;
  };
  // R in setting 2 and the unknown letter X add no copies; R in settings 1 and 7 adds both
  // rhombohedral vectors.
  const Case cases[] = {
      {'P', 1, 1, {}},
      {'A', 1, 2, {{0, .5, .5}}},
      {'B', 3, 2, {{.5, 0, .5}}},
      {'C', 1, 2, {{.5, .5, 0}}},
      {'I', 1, 2, {{.5, .5, .5}}},
      {'F', 1, 4, {{0, .5, .5}, {.5, 0, .5}, {.5, .5, 0}}},
      {'R', 1, 3, {{2. / 3, 1. / 3, 1. / 3}, {1. / 3, 2. / 3, 2. / 3}}},
      {'R', 7, 3, {{2. / 3, 1. / 3, 1. / 3}, {1. / 3, 2. / 3, 2. / 3}}},
      {'R', 2, 1, {}},
      {'X', 1, 1, {}},
  };
  // Two operators whose translations leave [0, 1) once shifted.
  const double first[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.75, 0.5, 0.75, 1};
  // Its translations test wrapping from below and above. Unshifted they become (0.5, 0, 0.25);
  // with the C vector they become (0, 0.5, 0.25).
  const double second[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, -0.5, 0, 1.25, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + " setting " + std::to_string(c.setting));
    TypedVector<Matrix4D> ops;
    ops.add(new Matrix4D(first));
    ops.add(new Matrix4D(second));
    int latticePoints = 0;
    AddCentringCopies(ops, latticePoints, c.letter, c.setting);
    EXPECT_EQ(latticePoints, c.latticePoints);
    ASSERT_EQ(ops.size(), 2u * static_cast<size_t>(c.latticePoints));
    const Matrix4D originals[2] = {Matrix4D(first), Matrix4D(second)};
    for (size_t b = 0; b <= c.vectors.size(); ++b)
      for (size_t i = 0; i < 2; ++i) {
        const Matrix4D* op = ops[2 * b + i];
        for (int r = 0; r < 3; ++r) {
          // Elements 12–14 hold the translation and r + 4*col the rotation entry. For the first
          // operator under I, x gives 0.75 + 0.5 = 1.25, which wraps to 0.25.
          double expected = originals[i].m[12 + r] + (b > 0 ? c.vectors[b - 1][r] : 0.0);
          expected -= std::floor(expected);
          EXPECT_NEAR(op->m[12 + r], expected, 1e-12) << "block " << b << " operator " << i;
          EXPECT_GE(op->m[12 + r], 0.0);
          EXPECT_LT(op->m[12 + r], 1.0);
          for (int col = 0; col < 3; ++col) EXPECT_EQ(op->m[r + 4 * col], originals[i].m[r + 4 * col]);
        }
      }
  }
}

TEST(CentringCopiesTest, EmptyListStaysEmpty) {
  TypedVector<Matrix4D> ops;
  int latticePoints = 0;
  AddCentringCopies(ops, latticePoints, 'F', 1);
  EXPECT_TRUE(ops.empty());
  // The lattice-point count comes from the letter even when there are no operators to copy.
  EXPECT_EQ(latticePoints, 4);
}

TEST(SpaceGroupStaticTablesTest, ClassesChangeAtTheirFirstNumbers) {
  struct Case {
    int number, system, laue;
  };
  // Each pair of cases brackets a class boundary, the last number of one class and the first of
  // the next. Numbers 0 and 231 lie outside 1–230 and must give 0.
  const Case cases[] = {{0, 0, 0},   {1, 1, 1},    {2, 1, 1},    {3, 2, 2},    {15, 2, 2},   {16, 3, 3},
                        {74, 3, 3},  {75, 4, 4},   {88, 4, 4},   {89, 4, 5},   {142, 4, 5},  {143, 5, 6},
                        {148, 5, 6}, {149, 5, 7},  {167, 5, 7},  {168, 6, 8},  {176, 6, 8},  {177, 6, 9},
                        {194, 6, 9}, {195, 7, 10}, {206, 7, 10}, {207, 7, 11}, {230, 7, 11}, {231, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(CrystalSystemOfNumber(c.number), c.system) << c.number;
    EXPECT_EQ(LaueClassOfNumber(c.number), c.laue) << c.number;
  }
  EXPECT_TRUE(HasTwoOriginChoices(227));
  EXPECT_TRUE(HasTwoOriginChoices(48));
  EXPECT_FALSE(HasTwoOriginChoices(62));
  EXPECT_STREQ(OldEGlideSymbol(64, 0), "C m c a");
  EXPECT_STREQ(OldEGlideSymbol(68, 11), "B b a b");
  // Group 68 has 12 symbols, so index 12 is one past the end and gives null, as does group 62,
  // which has none.
  EXPECT_EQ(OldEGlideSymbol(68, 12), nullptr);
  EXPECT_EQ(OldEGlideSymbol(62, 0), nullptr);
  EXPECT_EQ(OldEGlideSymbolCount(39), 6);
  EXPECT_EQ(OldEGlideSymbolCount(68), 12);
}

}  // namespace
