// Choosing the group of a cell: by number and setting, by symbol (with the
// monoclinic angle rules, rhombohedral axes, the older e-glide symbols and
// origin choice 2) and by an explicit operator list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CellTestSupport.h"
#include "core/SpaceGroupTable.h"

using oska_test::CellParameters;
using oska_test::MakeCell;

namespace {

class UnitCellSelection : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(oska_test::SpaceGroupTablesReady()); }
};

// SetGroup returns the group number on success and sets systemCode_. The codes shown are 2 for P
// 21/c, 7 for F d -3 m, and 8 for the second setting of 166.
TEST_F(UnitCellSelection, ByNumberAndSetting) {
  auto cell = MakeCell({5, 6, 7, 90, 100, 90});
  EXPECT_EQ(cell->SetGroup(14, 1), 14);
  EXPECT_STREQ(cell->symbol_, "P 21/c");
  EXPECT_EQ(cell->systemCode_, 2);
  EXPECT_EQ(cell->SetGroup(227, 2), 227);
  EXPECT_STREQ(cell->symbol_, "F d -3 m");
  EXPECT_EQ(cell->setting_, 2);
  EXPECT_EQ(cell->systemCode_, 7);
  EXPECT_EQ(cell->SetGroup(166, 2), 166);
  EXPECT_EQ(cell->systemCode_, 8);

  // Pairs outside the table leave a usable P 1 and report 0.
  const int missing[][2] = {{231, 1}, {0, 1}, {-3, 1}, {14, 99}, {1, 0}};
  for (const auto& pair : missing) {
    cell->SetGroup(14, 1);
    EXPECT_EQ(cell->SetGroup(pair[0], pair[1]), 0) << pair[0] << " " << pair[1];
    EXPECT_EQ(cell->number_, 1);
    EXPECT_EQ(cell->setting_, 1);
    EXPECT_STREQ(cell->symbol_, "P 1");
  }
}

TEST_F(UnitCellSelection, SetGroupOfACellMarkedAsP1KeepsTheCustomText) {
  auto cell = MakeCell({5, 6, 7, 90, 90, 90});
  // A systemCode_ of -1 is kept through SetGroup. The number changes, but the symbol stays
  // "Custom", and BuildOperators then yields only the identity.
  cell->systemCode_ = -1;
  EXPECT_EQ(cell->SetGroup(19, 1), 19);
  EXPECT_STREQ(cell->symbol_, "Custom");
  EXPECT_EQ(cell->systemCode_, -1);
  cell->BuildOperators();  // treated as P 1
  EXPECT_EQ(cell->operators_.size(), 1u);
}

struct SymbolCase {
  const char* what;
  const char* text;
  int setting;
  // Decides the monoclinic unique axis (the angle that is not 90) and whether R symbols take
  // rhombohedral axes (a = b = c with equal angles).
  CellParameters cell;
  int number;          // expected result; 0 = not found
  int chosenSetting;   // expected setting when found
  const char* symbol;  // expected symbol afterwards when found
};

const CellParameters kCubic = {5, 5, 5, 90, 90, 90};
const CellParameters kHexagonal = {5, 5, 12, 90, 90, 120};
const CellParameters kRhombohedral = {5, 5, 5, 70, 70, 70};
const CellParameters kBetaOblique = {5, 6, 7, 90, 100, 90};
const CellParameters kGammaOblique = {5, 6, 7, 90, 90, 100};
const CellParameters kAlphaOblique = {5, 6, 7, 100, 90, 90};
const CellParameters kOrthogonal = {5, 6, 7, 90, 90, 90};

// Expectations: a missing bar is added, trailing blanks are ignored, and older e-glide symbols map
// to the current entries (C m c a becomes C m c e). P 21/c has no c-unique entry, so it fails on a
// gamma-oblique cell. Text longer than the symbol field is cut and then matches nothing. A null
// symbol means only the agreement with the table entry is checked.
const SymbolCase kSymbolCases[] = {
    {"cubic without bar", "P m 3 m", 1, kCubic, 221, 1, "P m -3 m"},
    {"cubic with bar", "P m -3 m", 1, kCubic, 221, 1, "P m -3 m"},
    {"trailing blanks", "P m -3 m  ", 1, kCubic, 221, 1, "P m -3 m"},
    {"F d 3 m gets its bar, origin 1 first", "F d 3 m", 1, kCubic, 227, 1, "F d -3 m"},
    {"R on hexagonal axes", "R -3 m", 1, kHexagonal, 166, 1, "R -3 m"},
    {"R with a = b = c: rhombohedral axes whatever was asked", "R -3 m", 1, kRhombohedral, 166, 2, "R -3 m"},
    {"R cut at the h of a hexagonal suffix", "R -3 mh", 1, kHexagonal, 166, 1, "R -3 m"},
    {"a setting asked for is honoured", "F d -3 m", 2, kCubic, 227, 2, "F d -3 m"},
    {"P 21/c, only beta oblique: first entry", "P 21/c", 1, kBetaOblique, 14, 1, "P 21/c"},
    {"P 21/a, only beta oblique: first entry", "P 21/a", 1, kBetaOblique, 14, 3, "P 21/a"},
    {"P 21/a, gamma oblique: c unique", "P 21/a", 1, kGammaOblique, 14, 4, "P 21/a"},
    {"P 21/n, alpha oblique: a unique", "P 21/n", 1, kAlphaOblique, 14, 8, "P 21/n"},
    {"P 21/c, alpha oblique: a unique", "P 21/c", 1, kAlphaOblique, 14, 9, "P 21/c"},
    {"P 21/c cannot have c unique", "P 21/c", 1, kGammaOblique, 0, 0, nullptr},
    {"C 2/m, beta oblique", "C 2/m", 1, kBetaOblique, 12, 1, "C 2/m"},
    {"P 2, beta oblique: b unique", "P 2", 1, kBetaOblique, 3, 1, "P 2"},
    {"P 2, gamma oblique: c unique", "P 2", 1, kGammaOblique, 3, 2, "P 2"},
    {"P 2, alpha oblique: a unique", "P 2", 1, kAlphaOblique, 3, 3, "P 2"},
    {"new e-glide symbol", "C m c e", 1, kOrthogonal, 64, 1, "C m c e"},
    {"old e-glide symbol, setting 1", "C m c a", 1, kOrthogonal, 64, 1, "C m c e"},
    {"old e-glide symbol, setting 3", "A b m a", 1, kOrthogonal, 64, 3, nullptr},
    {"old e-glide symbol, setting 6", "B m a b", 1, kOrthogonal, 64, 6, nullptr},
    {"old e-glide symbol of 39", "A b m 2", 1, kOrthogonal, 39, 1, nullptr},
    {"old e-glide symbol of 68", "C c c a", 1, kOrthogonal, 68, 1, "C c c e"},
    {"old e-glide symbol of 68, setting 3", "C c c b", 1, kOrthogonal, 68, 3, nullptr},
    {"orthorhombic derived setting", "P b n m", 1, kOrthogonal, 62, 3, "P b n m"},
    {"blanks up to the end of the field", "P m 3 m                ", 1, kCubic, 221, 1, "P m -3 m"},
    {"text longer than the symbol field is cut", "P m -3 m P m -3 m P m -3 m P m -3 m", 1, kCubic, 0, 0, nullptr},
    {"unknown symbol", "X 1 2 3", 1, kOrthogonal, 0, 0, nullptr},
    {"empty text", "", 1, kOrthogonal, 0, 0, nullptr},
};

TEST_F(UnitCellSelection, BySymbol) {
  for (const SymbolCase& c : kSymbolCases) {
    SCOPED_TRACE(c.what);
    auto cell = MakeCell(c.cell);
    // Starting from 19 makes a failed lookup visible as an unchanged number_.
    cell->SetGroup(19, 1);
    EXPECT_EQ(cell->SetGroupBySymbol(c.text, c.setting), c.number);
    if (c.number == 0) {
      EXPECT_EQ(cell->number_, 19);  // unchanged
      continue;
    }
    EXPECT_EQ(cell->number_, c.number);
    EXPECT_EQ(cell->setting_, c.chosenSetting);
    EXPECT_EQ(cell->systemCode_, cell->CrystalSystemCode());
    // Entry takes a zero-based setting index, hence setting_ - 1.
    const _SpaceGroup* entry = SpaceGroups().Entry(cell->number_, cell->setting_ - 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(cell->symbol_, entry->symbol_);
    if (c.symbol != nullptr) {
      EXPECT_STREQ(cell->symbol_, c.symbol);
    }
  }
}

TEST_F(UnitCellSelection, BySymbolAcceptsItsOwnSymbolAsText) {
  auto cell = MakeCell(kOrthogonal);
  cell->SetGroup(62, 2);
  // The setting asked for is 1, yet the second setting's own symbol must select setting 2.
  EXPECT_EQ(cell->SetGroupBySymbol(cell->symbol_, 1), 62);
  EXPECT_EQ(cell->setting_, 2);
}

TEST_F(UnitCellSelection, OriginChoiceTwo) {
  struct Case {
    const char* text;
    CellParameters cell;
    int number, setting;
  };
  // Groups with two origin choices move to origin 2 (227, 48, 68 and 85). Others keep setting 1. C
  // c c b reaches setting 4 of 68, and C m c a, even as an old e-glide symbol, stays in setting 1
  // of 64.
  const Case cases[] = {
      {"F d -3 m", kCubic, 227, 2},    {"F d 3 m", kCubic, 227, 2},
      {"P n n n", kOrthogonal, 48, 2}, {"C c c e", kOrthogonal, 68, 2},
      {"C c c a", kOrthogonal, 68, 2}, {"C c c b", kOrthogonal, 68, 4},
      {"C m c a", kOrthogonal, 64, 1}, {"P m -3 m", kCubic, 221, 1},
      {"R -3 m", kHexagonal, 166, 1},  {"P 4/n", {5, 5, 7, 90, 90, 90}, 85, 2},
  };
  for (const Case& c : cases) {
    auto cell = MakeCell(c.cell);
    EXPECT_EQ(cell->SetGroupBySymbolOrigin2(c.text), c.number) << c.text;
    EXPECT_EQ(cell->setting_, c.setting) << c.text;
    EXPECT_STREQ(cell->symbol_, SpaceGroups().Entry(cell->number_, cell->setting_ - 1)->symbol_);
  }
}

// Parses each "x,y,z" text into a separately allocated Matrix4D and returns the raw pointers.
std::vector<Matrix4D*> Operators(const std::vector<const char*>& texts) {
  std::vector<Matrix4D*> ops;
  ops.reserve(texts.size());
  for (const char* text : texts) ops.push_back(oska_test::ParseOperatorText(text));
  return ops;
}

struct MatchCase {
  const char* what;
  std::vector<const char*> operators;
  int number, setting;
};

TEST_F(UnitCellSelection, ByOperatorList) {
  // Matching ignores order and letter case. It treats -1/2 as +1/2 and x,y+1,z as a repeat of
  // x,y,z. Three of the four P 21/c operators match nothing. Dropping the C-centring block of C
  // 2/m leaves P 2/m, group 10.
  const MatchCase cases[] = {
      {"P 21/c in table order", {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"}, 14, 1},
      {"P 21/c shuffled, written with -1/2", {"x,-y-1/2,z-1/2", "-X,-Y,-Z", "x,y,z", "-x,y-1/2,-z+1/2"}, 14, 1},
      {"P 21/c with a repeated operator",
       {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2", "x,y+1,z"},
       14,
       1},
      {"P 21/c, three of the four operators", {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z"}, 0, 0},
      {"P 1", {"x,y,z"}, 1, 1},
      {"P -1", {"-x,-y,-z", "x,y,z"}, 2, 1},
      {"C 2/m with its centring",
       {"x,y,z", "-x,y,-z", "-x,-y,-z", "x,-y,z", "x+1/2,y+1/2,z", "-x+1/2,y+1/2,-z", "-x+1/2,-y+1/2,-z",
        "x+1/2,-y+1/2,z"},
       12,
       1},
      {"C 2/m without its centring block", {"x,y,z", "-x,y,-z", "-x,-y,-z", "x,-y,z"}, 10, 1},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto cell = MakeCell(kBetaOblique);
    VectorBase given;
    for (Matrix4D* op : Operators(c.operators)) given.add(op);
    // Taken before matching. In the failing case the list has no repeats, so the kept list must
    // have the same length.
    const size_t distinct = c.number == 0 ? given.size() : 0;
    EXPECT_EQ(cell->MatchOperators(given), c.number);
    if (c.number == 0) {
      EXPECT_STREQ(cell->symbol_, "Custom");
      EXPECT_EQ(cell->systemCode_, 0);
      ASSERT_EQ(cell->operators_.size(), distinct);
      // Pointer equality: the cell keeps the given matrices themselves.
      EXPECT_EQ(cell->operators_[0], given[0]);  // shared, not copied
      cell->BuildOperators();                    // a custom group keeps its list
      EXPECT_EQ(cell->operators_.size(), distinct);
      EXPECT_EQ(cell->centrosymmetric_, 0);
      EXPECT_EQ(cell->latticePoints_, 1);
      continue;
    }
    EXPECT_EQ(cell->setting_, c.setting);
    EXPECT_EQ(cell->systemCode_, cell->CrystalSystemCode());
    EXPECT_STREQ(cell->symbol_, SpaceGroups().Entry(c.number, c.setting - 1)->symbol_);
  }
}

// A magnetic cell compares its operators with the magnetic entries only: the
// four operators of P 21/c (all unprimed) are the magnetic group P2_1/c
// (BNS 14.75), and three of them match nothing.
TEST_F(UnitCellSelection, MagneticCellMatchesOnlyMagneticEntries) {
  const char* const texts[4] = {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"};
  // The magnetic flag limits matching to entries beyond the standard settings, so success must
  // land on a setting above StandardSettingCount(14). Failure sets the setting to the first one
  // past them.
  for (size_t count : {4u, 3u}) {
    SCOPED_TRACE(count);
    auto cell = MakeCell(kBetaOblique);
    cell->SetGroup(14, 1);
    cell->flags_ |= kMagneticGroupFlag;
    VectorBase given;
    for (size_t i = 0; i < count; ++i) given.add(oska_test::ParseOperatorText(texts[i]));
    const int standard = SpaceGroups().StandardSettingCount(14);
    if (count == 3) {
      EXPECT_EQ(cell->MatchOperators(given), 0);
      EXPECT_STREQ(cell->symbol_, "Custom");
      EXPECT_EQ(cell->setting_, standard + 1);
      EXPECT_EQ(cell->operators_.size(), 3u);
      continue;
    }
    EXPECT_EQ(cell->MatchOperators(given), 14);
    EXPECT_STREQ(cell->symbol_, "P2_1/c");
    ASSERT_GT(cell->setting_, standard);
    const _SpaceGroup* entry = SpaceGroups().Entry(14, cell->setting_ - 1);
    EXPECT_EQ(entry->magneticSubNumber_, 75);
    EXPECT_EQ(entry->flags_, kMagneticGroupFlag);
  }
}

}  // namespace
