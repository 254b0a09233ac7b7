// Reading "elements.ini": the shipped table, the field rules of one line and
// damaged files.
#include <gtest/gtest.h>

#include <string>

#include "CapturedMessages.h"
#include "chemistry/Element.h"
#include "chemistry/ElementTable.h"
#include "chemistry/ScatteringFactors.h"
#include "run/ProgramDirectory.h"
#include "support/TestSupport.h"

using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

// Loads append to the global table, so each test starts and ends with it empty.
class ElementTableFile : public ::testing::Test {
protected:
  void SetUp() override { ElementTable().clear(); }
  void TearDown() override { ElementTable().clear(); }
};

// Returns the first entry with that symbol, or nullptr if there is none.
const ElementData* EntryFor(const char* symbol) {
  for (const ElementData* entry : ElementTable())
    if (std::string(entry->symbol_) == symbol) return entry;
  return nullptr;
}

}  // namespace

TEST_F(ElementTableFile, ShippedTableLoadsEveryElementInOrder) {
  ASSERT_TRUE(LoadElementTable(OSKA_DATA_DIR));
  const TypedVector<ElementData>& table = ElementTable();
  ASSERT_EQ(table.size(), 109u);
  // Entries keep file order, and the shipped file lists Z from 1 upwards.
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i]->atomicNumber_, static_cast<int>(i) + 1);

  struct Expected {
    const char* symbol;
    int z;
    float radius;
    unsigned char r, g, b;  // Jmol colours
  };
  const Expected cases[] = {
      {"H", 1, 0.25f, 255, 255, 255}, {"O", 8, 0.6f, 255, 13, 13},   {"Si", 14, 1.1f, 240, 200, 160},
      {"Fe", 26, 1.4f, 224, 102, 51}, {"Mt", 109, 0.0f, 235, 0, 38},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.symbol);
    const ElementData* entry = EntryFor(e.symbol);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->atomicNumber_, e.z);
    EXPECT_FLOAT_EQ(entry->tableValues_[0], e.radius);
    EXPECT_EQ(entry->colour_[0], e.r);
    EXPECT_EQ(entry->colour_[1], e.g);
    EXPECT_EQ(entry->colour_[2], e.b);
    // The fourth colour channel is always set to 255.
    EXPECT_EQ(entry->colour_[3], 255);
  }
}

TEST(ElementLine, FieldRules) {
  struct Case {
    const char* line;
    bool accepted;
    int z;
    const char* symbol;
    unsigned char r, g, b;
  };
  // Z is read with base detection (0x1A is 26, 016 is 14) and colours are fractions times 255,
  // truncated (0.5 gives 127), with values above 1, below 0 or NaN clamped; fewer than eight
  // fields are refused and words after the eighth are ignored.
  const Case cases[] = {
      {"14 Si 1.1 1.11 2.1 0.941177 0.784314 0.627451", true, 14, "Si", 240, 200, 160},
      {"  14\tSi  1.1 1.11 2.1 0.5 0.5 0.5  trailing words", true, 14, "Si", 127, 127, 127},
      {"0x1A Fe 0 0 0 0 0 0", true, 26, "Fe", 0, 0, 0},     // hexadecimal Z
      {"016 S 0 0 0 1 1 1", true, 14, "S", 255, 255, 255},  // octal Z
      {"26 Iron 0 0 0 0 0 0", true, 26, "Ir", 0, 0, 0},     // only two characters kept
      {"1 H 0 0 0 1.5 -0.2 nan", true, 1, "H", 255, 0, 0},  // colours clamped, not wrapped
      {"1 H 0 0 0 1e30 0 0", true, 1, "H", 255, 0, 0},
      {"14 Si 1.1 1.11 2.1 0.9 0.7", false, 0, "", 0, 0, 0},  // seven fields
      {"14 Si", false, 0, "", 0, 0, 0},
      {"14", false, 0, "", 0, 0, 0},
      {"Si 14 1.1 1.11 2.1 0.9 0.7 0.6", false, 0, "", 0, 0, 0},
      {"# Z symbol radii colour", false, 0, "", 0, 0, 0},
      {"", false, 0, "", 0, 0, 0},
      {"99999999999999999999 Xx 0 0 0 0 0 0", false, 0, "", 0, 0, 0},  // Z beyond int
      {"14 Si 1.1 x 2.1 0.9 0.7 0.6", false, 0, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ElementData entry;
    // The entry's fields are checked only for accepted lines.
    ASSERT_EQ(ParseElementLine(c.line, entry), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(entry.atomicNumber_, c.z);
    EXPECT_STREQ(entry.symbol_, c.symbol);
    EXPECT_EQ(entry.colour_[0], c.r);
    EXPECT_EQ(entry.colour_[1], c.g);
    EXPECT_EQ(entry.colour_[2], c.b);
    EXPECT_EQ(entry.colour_[3], 255);
  }
}

TEST_F(ElementTableFile, MissingFileReportsFullPathAndKeepsTable) {
  TempDir dir;
  WriteTextFile(dir.File("elements.ini"), "8 O 0 0 0 1 0 0\n");
  ASSERT_TRUE(LoadElementTable(dir.path()));
  TempDir empty;
  CapturedMessages messages;
  // The trailing separator is not doubled in the reported path, and the failed load leaves the
  // earlier entry in place.
  EXPECT_FALSE(LoadElementTable(empty.path() + "/"));
  EXPECT_EQ(messages.text(), "The file (" + empty.path() + "/elements.ini) was not opened.\n");
  ASSERT_EQ(ElementTable().size(), 1u);
  EXPECT_STREQ(ElementTable()[0]->symbol_, "O");
}

TEST_F(ElementTableFile, FileWithoutEntriesIsRefused) {
  TempDir dir;
  const char raw[] =
      "\x7f"
      "ELF\x01\x01\x01\0\0\0 binary \xff\xfe\r\n# only a comment\n\n";
  const std::string garbage(raw, sizeof(raw) - 1);
  WriteTextFile(dir.File("elements.ini"), garbage);
  CapturedMessages messages;
  // Lines that yield no entry are skipped, and a file left with no entries is refused and adds
  // nothing.
  EXPECT_FALSE(LoadElementTable(dir.path()));
  EXPECT_EQ(messages.text(), "The file (" + dir.path() + "/elements.ini) holds no element entries.\n");
  EXPECT_EQ(ElementTable().size(), 0u);
}

TEST_F(ElementTableFile, LineEndsLongLinesAndIncompleteLines) {
  TempDir dir;
  // The tail of an over-long line is dropped, not read as a line of its own:
  // it would otherwise add a Li entry.
  const std::string longLine = "junk" + std::string(130, ' ') + "3 Li 0 0 0 0 0 0";
  // The long line is dropped, "2 He 0 0.31 1.4" has five fields and is refused, a bare \r still
  // ends the F line, and the last line is read without a line end.
  WriteTextFile(dir.File("elements.ini"),
                "1 H 0.25 0.53 1.1 1 1 1\r\n" + longLine + "\r\n2 He 0 0.31 1.4\r9 F 0 0 0 0 0 0\r" +
                    "14 Si 1.1 1.11 2.1 0.941177 0.784314 0.627451");  // no line end at the end
  ASSERT_TRUE(LoadElementTable(dir.path()));
  const TypedVector<ElementData>& table = ElementTable();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_STREQ(table[0]->symbol_, "H");
  EXPECT_STREQ(table[1]->symbol_, "F");
  EXPECT_STREQ(table[2]->symbol_, "Si");
  // 0.627451 * 255 gives 160, so the unterminated last line was read in full.
  EXPECT_EQ(table[2]->colour_[2], 160);
}

TEST_F(ElementTableFile, EveryLoadAppends) {
  ASSERT_TRUE(LoadElementTable(OSKA_DATA_DIR));
  ASSERT_TRUE(LoadElementTable(OSKA_DATA_DIR));
  // Two loads of the 109-entry file give 218: nothing is replaced or deduplicated.
  EXPECT_EQ(ElementTable().size(), 218u);
}

TEST_F(ElementTableFile, ProgramDirectoryHoldsTheInstalledTable) {
  // The build copies the tables beside the executable.
  ASSERT_TRUE(LocateProgramDirectory(OSKA_BINARY));
  // Without an argument the table is read from the directory found by LocateProgramDirectory.
  ASSERT_TRUE(LoadElementTable());
  EXPECT_EQ(ElementTable().size(), 109u);
  TypedVector<Element> species;
  species.add(new Element);
  ASSERT_TRUE(FindInTable(*species[0], "Si"));
  // Anything the load prints goes to messages while it lives.
  CapturedMessages messages;
  EXPECT_EQ(LoadScatteringFactors(species), 0);
  EXPECT_EQ(species[0]->coefficients_[0], 5.275329);
}
