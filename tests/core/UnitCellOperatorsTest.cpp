// Operator lists of the working cell, Laue symbols and Patterson groups of
// every setting in the tables.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CellTestSupport.h"
#include "core/Matrix4D.h"
#include "core/SpaceGroupTable.h"

using oska_test::MakeCell;
using oska_test::TypicalParameters;

namespace {

// Fixture shared by every test here: a fatal failure in SetUp stops the test body, so no case runs
// against space-group tables that failed to load.
class UnitCellOperators : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(oska_test::SpaceGroupTablesReady()); }
};

// Operator lists are VectorBase containers of untyped pointers, each cast here to Matrix4D; the
// index is not range-checked.
const Matrix4D& Op(const VectorBase& list, size_t i) { return *static_cast<const Matrix4D*>(list[i]); }

// Linear search with IsEqual; in the closure check below this makes the work cubic in the list
// size, about seven million comparisons for the 192 operators of F d -3 m.
bool Holds(const VectorBase& list, const Matrix4D& op) {
  for (size_t i = 0; i < list.size(); ++i)
    if (Op(list, i).IsEqual(op)) return true;
  return false;
}

// The 3x3 rotation part is stored column by column, with element (i, j) at m[i + 4 * j] and the
// translation in m[12..14]. A sign of 1 therefore asks "is this a pure translation", and -1 asks
// "is this an inversion", with a tolerance of 1e-9.
bool RotationIs(const Matrix4D& op, double sign) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(op.m[i + 4 * j] - (i == j ? sign : 0.0)) > 1e-9) return false;
  return true;
}

// One expected outcome of BuildOperators. The operators count includes every centring translation,
// latticePoints is the centring multiplicity, and centrosymmetric is the expected value of
// centrosymmetric_. inversionSomewhere says whether any operator has rotation -1, wherever its
// translation puts it.
struct BuildCase {
  const char* what;
  int number, setting;
  size_t operators;
  int latticePoints;
  int centrosymmetric;
  bool inversionSomewhere;
};

TEST_F(UnitCellOperators, BuildOperatorsGivesTheCompleteGroup) {
  // Worked counts: R -3 m on hexagonal axes has 12 rotations times 3 lattice points, giving 36. F
  // d -3 m has 192 in both origin choices. In origin choice 1 the inversion carries a translation,
  // so inversion is present but centrosymmetric_ stays 0.
  const BuildCase cases[] = {
      {"P 1", 1, 1, 1, 1, 0, false},
      {"P -1", 2, 1, 2, 1, 1, true},
      {"P 21/c", 14, 1, 4, 1, 1, true},
      {"C 2/m", 12, 1, 8, 2, 1, true},
      {"P 61", 169, 1, 6, 1, 0, false},
      {"R -3 m hexagonal axes", 166, 1, 36, 3, 1, true},
      {"R -3 m rhombohedral axes", 166, 2, 12, 1, 1, true},
      {"F d -3 m origin 1: inversion off the origin", 227, 1, 192, 4, 0, true},
      {"F d -3 m origin 2", 227, 2, 192, 4, 1, true},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto cell = MakeCell(c.number, c.setting);
    const VectorBase& ops = cell->operators_;
    // Fatal, because the loops below index the list by the expected size.
    ASSERT_EQ(ops.size(), c.operators);
    EXPECT_EQ(cell->latticePoints_, c.latticePoints);
    EXPECT_EQ(cell->centrosymmetric_, c.centrosymmetric);
    EXPECT_TRUE(Op(ops, 0).IsIdentity());
    bool inversion = false, inversionAtOrigin = false;
    for (size_t i = 0; i < ops.size(); ++i) {
      const Matrix4D& op = Op(ops, i);
      for (int k = 0; k < 3; ++k) {
        // Every stored translation must already be reduced into [0, 1).
        EXPECT_GE(op.m[12 + k], 0.0);
        EXPECT_LT(op.m[12 + k], 1.0);
      }
      if (RotationIs(op, -1)) {
        inversion = true;
        // Exact zero comparison is enough, because reduced translations are stored exactly.
        inversionAtOrigin = inversionAtOrigin || (op.m[12] == 0 && op.m[13] == 0 && op.m[14] == 0);
      }
      // Checks that no two operators are equal, comparing each against all earlier ones.
      for (size_t j = 0; j < i; ++j) ASSERT_FALSE(op.IsEqual(Op(ops, j))) << i << " " << j;
    }
    EXPECT_EQ(inversion, c.inversionSomewhere);
    // Binds the flag to position: centrosymmetric_ is 1 exactly when some inversion has zero
    // translation.
    EXPECT_EQ(inversionAtOrigin, c.centrosymmetric == 1);
    // Closed under composition: a group, not just a list.
    Matrix4D product;
    for (size_t i = 0; i < ops.size(); ++i)
      for (size_t j = 0; j < ops.size(); ++j) {
        product.Compose(Op(ops, i), Op(ops, j));
        // Without the reduction, a product such as y+1/2 composed with y+1/2 would carry
        // translation 1 and fail to match the stored y.
        product.ReduceTranslation();
        ASSERT_TRUE(Holds(ops, product)) << i << " " << j;
      }
    // One representative per coset of the centring translations.
    ASSERT_EQ(cell->representatives_.size(), c.operators / c.latticePoints);
    for (size_t i = 0; i < cell->representatives_.size(); ++i)
      EXPECT_TRUE(Op(cell->representatives_, i).IsEqual(Op(ops, i)));
  }
}

// Switching from F d -3 m origin 2 to P 21/c must leave exactly 4 operators and 4 representatives,
// so nothing from the 192-operator list may remain.
TEST_F(UnitCellOperators, RebuildingReplacesTheList) {
  auto cell = MakeCell(227, 2);
  cell->SetGroup(14, 1);
  cell->BuildOperators();
  EXPECT_EQ(cell->operators_.size(), 4u);
  EXPECT_EQ(cell->latticePoints_, 1);
  EXPECT_EQ(cell->representatives_.size(), 4u);
}

TEST_F(UnitCellOperators, ANumberOutsideTheTableBuildsTheIdentityAlone) {
  auto cell = MakeCell(12, 1);
  // Writing number_ directly bypasses SetGroup's range check, so BuildOperators itself sees
  // numbers below 1 and above 230.
  for (int number : {0, 231, 300}) {
    cell->number_ = number;
    cell->BuildOperators();
    ASSERT_EQ(cell->operators_.size(), 1u);
    EXPECT_TRUE(Op(cell->operators_, 0).IsIdentity());
    EXPECT_EQ(cell->latticePoints_, 1);
    EXPECT_EQ(cell->centrosymmetric_, 0);
    EXPECT_EQ(cell->representatives_.size(), 1u);
  }
}

TEST_F(UnitCellOperators, LaueSymbols) {
  struct Case {
    int number, setting;
    const char* laue;
  };
  // Trigonal groups 149/150 and 157/158 check that the Laue symbol keeps the axis order of the
  // setting, P -3 1 m versus P -3 m 1.
  const Case cases[] = {
      {1, 1, "P -1"},        {14, 1, "P 2/m"},     {15, 1, "C 2/m"},   {64, 1, "C m m m"},    {88, 1, "I 4/m"},
      {123, 1, "P 4/m m m"}, {148, 1, "R -3"},     {166, 2, "R -3 m"}, {150, 1, "P -3 m 1"},  {149, 1, "P -3 1 m"},
      {157, 1, "P -3 1 m"},  {158, 1, "P -3 m 1"}, {173, 1, "P 6/m"},  {194, 1, "P 6/m m m"}, {205, 1, "P m -3"},
      {227, 1, "F m -3 m"},  {230, 1, "I m -3 m"},
  };
  for (const Case& c : cases) {
    auto cell = MakeCell(c.number, c.setting);
    char buffer[24];
    EXPECT_STREQ(cell->LaueSymbol(buffer, sizeof buffer), c.laue) << c.number;
  }
  auto cell = MakeCell(227, 1);
  // Four bytes hold "F m" plus its terminator. The result must be the truncated text, still
  // terminated.
  char tiny[4];
  EXPECT_STREQ(cell->LaueSymbol(tiny, sizeof tiny), "F m");  // cut, never overrun
}

// The Patterson group of a group: every rotation with its negative, combined
// with every centring translation.
std::vector<Matrix4D> PattersonOperators(const VectorBase& ops) {
  // Centrings are the operators whose rotation is the identity, including the identity itself with
  // zero translation. Each operator's rotation, and its negative, is then paired with every
  // centring translation, and the operator's own translation is dropped. Example: P 21/c has one
  // centring, so 4 x 2 = 8 candidates collapse to 4 distinct ones, since -1 already lies in the
  // group.
  std::vector<Matrix4D> centrings, result;
  for (size_t i = 0; i < ops.size(); ++i)
    if (RotationIs(Op(ops, i), 1)) centrings.push_back(Op(ops, i));
  for (size_t i = 0; i < ops.size(); ++i)
    for (double sign : {1.0, -1.0})
      for (const Matrix4D& centring : centrings) {
        Matrix4D op;
        for (int r = 0; r < 3; ++r)
          for (int s = 0; s < 3; ++s) op.m[r + 4 * s] = sign * Op(ops, i).m[r + 4 * s];
        for (int r = 0; r < 3; ++r) op.m[12 + r] = centring.m[12 + r];
        bool known = false;
        // Linear duplicate check, so each Patterson operator is kept once.
        for (const Matrix4D& other : result) known = known || other.IsEqual(op);
        if (!known) result.push_back(op);
      }
  return result;
}

// Covers every standard setting. TypicalParameters supplies a cell that fits the setting, and the
// Patterson cell reuses those parameters, so symbol lookup picks the same axes. The Laue symbol is
// looked up with origin choice 2, which puts any inversion at the origin.
TEST_F(UnitCellOperators, EverySettingFindsItsPattersonGroup) {
  int checked = 0;
  for (int number = 1; number <= SpaceGroupTable::kGroupCount; ++number) {
    for (int setting = 1; setting <= SpaceGroups().StandardSettingCount(number); ++setting) {
      SCOPED_TRACE(testing::Message() << number << " setting " << setting);
      const auto parameters = TypicalParameters(number, setting);
      auto cell = MakeCell(number, setting, parameters);
      char laue[24];
      cell->LaueSymbol(laue, sizeof laue);
      auto patterson = oska_test::MakeCell(parameters);
      // SetGroupBySymbolOrigin2 returns 0 when the symbol is not found.
      ASSERT_NE(patterson->SetGroupBySymbolOrigin2(laue), 0) << laue;
      patterson->BuildOperators();
      const std::vector<Matrix4D> expected = PattersonOperators(cell->operators_);
      ASSERT_EQ(patterson->operators_.size(), expected.size()) << laue;
      for (const Matrix4D& op : expected) ASSERT_TRUE(Holds(patterson->operators_, op)) << laue;
      EXPECT_EQ(patterson->centrosymmetric_, 1) << laue;
      ++checked;
    }
  }
  // More than 230 means the loop also reached extra settings, not just one per group number.
  EXPECT_GT(checked, 230);
}

}  // namespace
