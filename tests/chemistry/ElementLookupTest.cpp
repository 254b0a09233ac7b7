// Creating species from the element table by their symbol.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "chemistry/Element.h"
#include "chemistry/ElementTable.h"
#include "support/TestSupport.h"

using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

// ElementTable is global and every load appends to it, so each test starts and ends with it
// cleared.
class ElementLookup : public ::testing::Test {
protected:
  void SetUp() override { ElementTable().clear(); }
  void TearDown() override { ElementTable().clear(); }
};

}  // namespace

TEST_F(ElementLookup, SymbolsOfTheShippedTable) {
  ASSERT_TRUE(LoadElementTable(OSKA_DATA_DIR));
  struct Case {
    const char* text;
    const char* symbol;
    int z;
  };
  // Matching ignores case and stores the symbol as one capital and one small letter; only the
  // first two characters are compared, so "O2" matches nothing and "Iron" finds Ir.
  const Case cases[] = {
      {"Si", "Si", 14},   {"SI", "Si", 14},   {"si", "Si", 14},
      {"sI", "Si", 14},   {"o", "O", 8},      {"O 2", "O", 8},  // the symbol ends at a blank
      {"O2", "O2", 0},                                          // one-letter symbol written together with its count
      {"Fe2+", "Fe", 26}, {"Iron", "Ir", 77},                   // only two characters count
      {"Xx", "Xx", 0},    {"", "", 0},        {"u", "U", 92},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Element species;
    // FindInTable returns true only when an entry matched; symbol_ is filled from the text either
    // way.
    EXPECT_EQ(FindInTable(species, c.text), c.z != 0);
    EXPECT_STREQ(species.symbol_, c.symbol);
    EXPECT_EQ(species.atomicNumber_, c.z);
  }
}

TEST_F(ElementLookup, MatchGivesTableValueAndColourFirstMatchWins) {
  TempDir dir;
  WriteTextFile(dir.File("elements.ini"),
                "8 O 0.6 0.48 1.52 1 0.050981 0.050981\n"
                "80 O 9.5 0 0 0 1 0\n"  // a repeated symbol never wins
                "14 Si 1.1 1.11 2.1 0.941177 0.784314 0.627451\n"
                "109 Mt 0.125 0 0 0.921569 0 0.14902\n");
  ASSERT_TRUE(LoadElementTable(dir.path()));

  Element oxygen;
  ASSERT_TRUE(FindInTable(oxygen, "O"));
  EXPECT_EQ(oxygen.atomicNumber_, 8);
  // Each colour channel is the file's fraction times 255, truncated: 0.050981 * 255 = 13.0002
  // gives 13.
  EXPECT_EQ(oxygen.tableValue_, 0.6f);
  for (const auto& colour : oxygen.colour_) {
    EXPECT_EQ(colour[0], 255);
    EXPECT_EQ(colour[1], 13);
    EXPECT_EQ(colour[2], 13);
  }
  EXPECT_EQ(oxygen.option_, 0);

  // Without a match the species keeps what the last entry gave it.
  Element unknown;
  EXPECT_FALSE(FindInTable(unknown, "Zz"));
  EXPECT_EQ(unknown.atomicNumber_, 0);
  // The values come from the Mt line: 0.921569 * 255 gives 235 and 0.14902 * 255 gives 38.
  EXPECT_EQ(unknown.tableValue_, 0.125f);
  EXPECT_EQ(unknown.colour_[0][0], 235);
  EXPECT_EQ(unknown.colour_[1][2], 38);
}

TEST_F(ElementLookup, EmptyTableLeavesEverythingZero) {
  Element species;
  EXPECT_FALSE(FindInTable(species, "Si"));
  // Even with nothing to match, the symbol is still normalised and stored.
  EXPECT_STREQ(species.symbol_, "Si");
  EXPECT_EQ(species.atomicNumber_, 0);
  EXPECT_EQ(species.tableValue_, 0.0f);
  EXPECT_EQ(species.colour_[0][0], 0);
}

TEST(ElementRecord, CloneCopiesEveryFieldAndStartsUncounted) {
  Element species;
  std::strcpy(species.symbol_, "Fe");
  species.atomicNumber_ = 26;
  species.tableValue_ = 1.4f;
  for (int i = 0; i < Element::kCoefficientCount; ++i) species.coefficients_[i] = 0.5 * i - 1.0;
  species.asfdcValue_ = 55.845;
  species.colour_[0][0] = 224;
  species.colour_[1][1] = 102;
  species.option_ = 3;
  species.refCount_ = 5;

  std::unique_ptr<Element> copy(species.Clone());
  // Clone copies every field but refCount_, which starts at 0 although the source holds 5.
  EXPECT_EQ(copy->refCount_, 0);
  EXPECT_STREQ(copy->symbol_, "Fe");
  EXPECT_EQ(copy->atomicNumber_, 26);
  EXPECT_EQ(copy->tableValue_, 1.4f);
  for (int i = 0; i < Element::kCoefficientCount; ++i) EXPECT_EQ(copy->coefficients_[i], species.coefficients_[i]);
  EXPECT_EQ(copy->asfdcValue_, 55.845);
  EXPECT_EQ(std::memcmp(copy->colour_, species.colour_, sizeof(species.colour_)), 0);
  EXPECT_EQ(copy->option_, 3);
}
