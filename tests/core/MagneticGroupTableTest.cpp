// The magnetic groups as loaded from the program's mspgr.dat, against
// pymatgen's table (the values below and tests/data/magnetic_reference.txt
// come from pymatgen's MagneticSpaceGroup), and their selection by BNS symbol
// and by operator list.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "CellTestSupport.h"
#include "SpaceGroupTestSupport.h"
#include "core/OperatorText.h"
#include "core/SpaceGroupTable.h"

namespace {

using sg_test::FindOperator;

constexpr int kMagneticGroupCount = 1651;

class MagneticGroupTable : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(oska_test::SpaceGroupTablesReady()); }

  // Position (from 0) of the magnetic entry BNS number.sub, or -1.
  static int Position(int number, int sub) {
    const TypedVector<_SpaceGroup>& list = SpaceGroups().Settings(number);
    for (size_t k = SpaceGroups().StandardSettingCount(number); k < list.size(); ++k)
      if (list[k]->magneticSubNumber_ == sub) return static_cast<int>(k);
    return -1;
  }
};

// "x,y,z+1/2,-1" as a magnetic operator.
Matrix4D MagneticOperator(const char* text) {
  Matrix4D op;
  ParseOperator(op, text, OperatorVariableNames(), 4, false);
  return op;
}

TEST_F(MagneticGroupTable, EveryGroupMatchesTheGeneratorReference) {
  std::ifstream in(std::string(OSKA_TEST_DATA_DIR) + "/magnetic_reference.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int lines = 0;
  std::map<int, int> perNumber;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int number = 0, sub = 0, type = 0, operators = 0, primed = 0, points = 0, positions = 0;
    int transformed = 0;
    std::string symbol, label;
    fields >> number >> sub >> symbol >> label >> type >> operators >> primed >> points >> positions >> transformed;
    ASSERT_FALSE(fields.fail()) << line;
    SCOPED_TRACE(line);
    ++lines;
    const int k = Position(number, sub);
    ASSERT_GE(k, 0);
    // File order is BNS order, so each number's groups come by sub-number.
    EXPECT_EQ(k, SpaceGroups().StandardSettingCount(number) + perNumber[number]++);
    const _SpaceGroup* entry = SpaceGroups().Entry(number, k);
    EXPECT_EQ(std::string(entry->symbol_), symbol);
    label[label.find('|')] = ' ';
    EXPECT_EQ(std::string(entry->label_), label);
    EXPECT_EQ(entry->flags_, kMagneticGroupFlag);
    EXPECT_EQ(entry->operators_.size(), static_cast<size_t>(operators));
    int negative = 0;
    for (const Matrix4D* op : entry->operators_) negative += op->m[15] < 0 ? 1 : 0;
    EXPECT_EQ(negative, primed);
    EXPECT_EQ(entry->latticePoints_, points);
    EXPECT_EQ(entry->wyckoffPositions_.size(), static_cast<size_t>(positions));
    if (transformed == 0) {
      EXPECT_TRUE(entry->transformation_.IsIdentity());
    }
  }
  EXPECT_EQ(lines, kMagneticGroupCount);
  int magnetic = 0;
  for (int n = 1; n <= SpaceGroupTable::kGroupCount; ++n)
    magnetic += static_cast<int>(SpaceGroups().Settings(n).size()) - SpaceGroups().StandardSettingCount(n);
  EXPECT_EQ(magnetic, kMagneticGroupCount);
}

// A dozen groups from triclinic to cubic: black-and-white (types III, IV) and
// grey (type II) groups, with and without an OG->BNS transformation.
TEST_F(MagneticGroupTable, GroupsAcrossTheFamiliesMatchTheSource) {
  struct Case {
    int number, sub;
    const char* symbol;
    const char* label;
    size_t operators;
    const char* member;  // with its time-reversal sign
    bool grey;           // both signs of every operator belong to the group
    double axes[9];      // OG->BNS: the new axes, column after column
    double shift[3];
  };
  const Case cases[] = {
      {1, 3, "P_S1", "1.3.3 P_2s1", 2, "x,y,z+1/2,-1", false, {1, 0, 0, 0, 1, 0, 0, 0, 2}, {}},
      {2, 6, "P-1'", "2.3.6 P-1'", 2, "-x,-y,-z,-1", false, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {}},
      {14, 77, "P2_1'/c", "14.3.88 P2_1'/c", 4, "-x,y+1/2,-z+1/2,-1", false, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {}},
      {15,
       90,
       "C_c2/c",
       "12.8.73 C_2c2/m'",
       16,
       "x+1/2,y+1/2,z+1/2,-1",
       false,
       {1, 0, 0, 0, 1, 0, 0, 0, 2},
       {0, 0, 0.5}},
      {62, 448, "Pn'ma'", "62.8.509 Pn'ma'", 8, "-x+1/2,-y,z+1/2,-1", false, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {}},
      {63, 466, "C_cmcm", "65.12.556 C_2cmm'm'", 32, "-x+1/2,-y+1/2,z,-1", false, {1, 0, 0, 0, 1, 0, 0, 0, 2}, {}},
      {123, 340, "P4/mmm1'", "123.2.1000 P4/mmm1'", 32, "-y,x,z,-1", true, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {}},
      {139,
       531,
       "I4/mmm",
       "139.1.1179 I4/mmm",
       32,
       "-y+1/2,x+1/2,z+1/2,+1",
       false,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       {}},
      {139,
       540,
       "I_c4/mmm",
       "123.12.1010 P_I4/mmm",
       64,
       "x+1/2,y+1/2,z,-1",
       false,
       {1, -1, 0, 1, 1, 0, 0, 0, 2},
       {}},
      {148, 19, "R-3'", "148.3.1249 R-3'", 18, "-x+2/3,-y+1/3,-z+1/3,-1", false, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {}},
      {167, 108, "R_I-3c", "166.7.1333 R_R-3m'", 72, "x,y,z+1/2,-1", false, {-1, 0, 0, 0, -1, 0, 0, 0, 2}, {}},
      {194,
       264,
       "P6_3/mmc1'",
       "194.2.1495 P6_3/mmc1'",
       48,
       "x-y,x,z+1/2,-1",
       true,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       {}},
      {221,
       97,
       "P_Im-3m",
       "229.6.1643 I_Pm-3m",
       96,
       "x+1/2,y+1/2,z+1/2,-1",
       false,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       {}},
      {225, 117, "Fm-3m1'", "225.2.1619 Fm-3m1'", 384, "-y,x+1/2,z+1/2,-1", true, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    const int k = Position(c.number, c.sub);
    ASSERT_GE(k, 0);
    const _SpaceGroup* entry = SpaceGroups().Entry(c.number, k);
    EXPECT_STREQ(entry->symbol_, c.symbol);
    EXPECT_STREQ(entry->label_, c.label);
    ASSERT_EQ(entry->operators_.size(), c.operators);
    const Matrix4D member = MagneticOperator(c.member);
    EXPECT_GE(FindOperator(entry->operators_, member), 0);
    Matrix4D opposite = member;
    opposite.m[15] = -opposite.m[15];
    EXPECT_EQ(FindOperator(entry->operators_, opposite) >= 0, c.grey);
    EXPECT_TRUE(sg_test::IsClosed(entry->operators_));
    // The inverse of each operator, its sign kept, belongs to the group.
    for (const Matrix4D* op : entry->operators_) {
      Matrix4D inverse = *op;
      inverse.MgInverse();
      inverse.ReduceTranslation();
      EXPECT_EQ(inverse.m[15], op->m[15]);
      EXPECT_GE(FindOperator(entry->operators_, inverse), 0);
    }
    const Matrix4D& t = entry->transformation_;
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(t.m[i + 4 * j], c.axes[3 * j + i]) << i << j;
      EXPECT_EQ(t.m[12 + j], c.shift[j]) << j;
    }
  }
}

// A Wyckoff representative moved by the group's operators (the sign does not
// move points) gives as many points as its multiplicity.
TEST_F(MagneticGroupTable, WyckoffOrbitsHaveTheirMultiplicity) {
  for (int n = 1; n <= SpaceGroupTable::kGroupCount; ++n) {
    const TypedVector<_SpaceGroup>& list = SpaceGroups().Settings(n);
    for (size_t k = SpaceGroups().StandardSettingCount(n); k < list.size(); ++k)
      for (const Wyckoff* w : list[k]->wyckoffPositions_) {
        TypedVector<Matrix4D> orbit;
        for (const Matrix4D* op : list[k]->operators_) {
          Matrix4D image;
          image.Compose(*op, w->representative_);
          image.ReduceTranslation();
          image.m[15] = 1.0;
          if (FindOperator(orbit, image) < 0) orbit.add(new Matrix4D(image));
        }
        EXPECT_EQ(orbit.size(), static_cast<size_t>(w->multiplicity_))
            << list[k]->symbol_ << " " << w->multiplicity_ << w->letter_;
      }
  }
}

// Every group is found again by its BNS symbol, and the operator list built
// from it selects the same entry among the magnetic ones.
TEST_F(MagneticGroupTable, SymbolAndOperatorsSelectEveryGroupAgain) {
  for (int n = 1; n <= SpaceGroupTable::kGroupCount; ++n) {
    const TypedVector<_SpaceGroup>& list = SpaceGroups().Settings(n);
    for (size_t k = SpaceGroups().StandardSettingCount(n); k < list.size(); ++k) {
      const _SpaceGroup* entry = list[k];
      SCOPED_TRACE(entry->symbol_);
      const int setting = static_cast<int>(k) + 1;
      auto cell = oska_test::MakeCell(oska_test::TypicalParameters(n, 1));
      ASSERT_EQ(cell->SetGroupBySymbol(entry->symbol_, 1), n);
      ASSERT_EQ(cell->setting_, setting);
      cell->BuildOperators();
      EXPECT_EQ(cell->flags_, kMagneticGroupFlag);
      EXPECT_EQ(cell->latticePoints_, entry->latticePoints_);
      ASSERT_EQ(cell->operators_.size(), entry->operators_.size());

      // The list in reverse order, translations shifted by a lattice vector.
      VectorBase given;
      for (size_t i = cell->operators_.size(); i-- > 0;) {
        Matrix4D* op = new Matrix4D(*static_cast<const Matrix4D*>(cell->operators_[i]));
        op->m[12] -= 1.0;
        given.add(op);
      }
      auto matched = oska_test::MakeCell(oska_test::TypicalParameters(n, 1));
      matched->flags_ = kMagneticGroupFlag;
      EXPECT_EQ(matched->MatchOperators(given), n);
      EXPECT_EQ(matched->setting_, setting);
      EXPECT_STREQ(matched->symbol_, entry->symbol_);
    }
  }
}

}  // namespace
