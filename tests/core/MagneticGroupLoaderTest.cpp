// The magnetic table reader on small hand-written files: record layout,
// continuation lines, time-reversal signs, centring, the transformation,
// records it must skip, and missing or damaged files.
#include <gtest/gtest.h>

#include <string>

#include "SpaceGroupTestSupport.h"
#include "core/MagneticGroupLoader.h"
#include "core/SpaceGroupTable.h"
#include "support/TestSupport.h"

namespace {

using oska_test::TempDir;
using oska_test::WriteTextFile;
using sg_test::FindOperator;
using sg_test::MessageCapture;

// Transposes three rows of rotation and translation into the column-major array: row r, column c
// goes to m[r + 4*c], translations to m[12..14], and the time-reversal sign to m[15].
Matrix4D Op(const double rows[3][4], double sign) {
  const double m[16] = {rows[0][0], rows[1][0], rows[2][0], 0, rows[0][1], rows[1][1], rows[2][1], 0,
                        rows[0][2], rows[1][2], rows[2][2], 0, rows[0][3], rows[1][3], rows[2][3], sign};
  return Matrix4D(m);
}

// Translation-only operator x + t with a time-reversal sign.
Matrix4D Shift(double t0, double t1, double t2, double sign) {
  const double rows[3][4] = {{1, 0, 0, t0}, {0, 1, 0, t1}, {0, 0, 1, t2}};
  return Op(rows, sign);
}

// Each test gets a fresh table and temporary folder, so loads never see another test's entries.
class MagneticGroupLoaderTest : public ::testing::Test {
protected:
  // One standard entry for group 2, so that magnetic ones must follow it.
  void SetUp() override {
    // One standard entry with a single operator is enough, because the tests only count it and
    // skip past it.
    _SpaceGroup* standard = new _SpaceGroup;
    standard->operators_.add(new Matrix4D);
    table_.Settings(2).add(standard);
    // Magnetic() uses this count as its offset, so magnetic entry k of group 2 sits at table index
    // 1 + k.
    table_.SetStandardSettingCount(2, 1);
  }
  bool Load(const std::string& text) {
    WriteTextFile(dir_.File("mspgr.dat"), text);
    return LoadMagneticGroupTable(table_, dir_.path() + "/");
  }
  // Magnetic entry k (from 0) of a number.
  const _SpaceGroup* Magnetic(int number, int k) const {
    return table_.Entry(number, table_.StandardSettingCount(number) + k);
  }

  TempDir dir_;
  SpaceGroupTable table_;
};

// A record is a BNS line, an operator line, Wyckoff lines and a blank line. BNS 2.6 gives
// sub-number 6, and the text after OG: becomes the label.
TEST_F(MagneticGroupLoaderTest, RecordFillsEveryFieldAfterTheStandardSettings) {
  MessageCapture capture;
  ASSERT_TRUE(
      Load("title line\n"
           "BNS: 2.6 P-1' OG: 2.3.6 P-1'\n"
           "Operators: x,y,z,+1 -x,-y,-z,-1\n"
           "2i x,y,z\n"
           "1h 1/2,1/2,1/2 -1'\n"
           "\n"));
  // An empty capture means the record loaded without any skip message.
  EXPECT_EQ(capture.text(), "");
  ASSERT_EQ(table_.Settings(2).size(), 2u);
  const _SpaceGroup* entry = Magnetic(2, 0);
  EXPECT_STREQ(entry->symbol_, "P-1'");
  EXPECT_STREQ(entry->label_, "2.3.6 P-1'");
  EXPECT_EQ(entry->flags_, kMagneticGroupFlag);
  EXPECT_EQ(entry->magneticSubNumber_, 6);
  EXPECT_EQ(entry->latticePoints_, 1);
  EXPECT_EQ(entry->laueClass_, 1);
  EXPECT_EQ(entry->crystalSystem_, 1);
  EXPECT_TRUE(entry->transformation_.IsIdentity());
  ASSERT_EQ(entry->operators_.size(), 2u);
  const double inversion[3][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}};
  // The inversion keeps its sign −1 and its place as the second operator read.
  EXPECT_EQ(FindOperator(entry->operators_, Op(inversion, -1)), 1);
  ASSERT_EQ(entry->wyckoffPositions_.size(), 2u);
  const Wyckoff* h = entry->wyckoffPositions_[1];
  EXPECT_EQ(h->multiplicity_, 1);
  EXPECT_EQ(h->letter_, 'h');
  EXPECT_STREQ(h->siteSymmetry_, "-1'");
  // The coordinates 1/2,1/2,1/2 land in the representative's translation.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(h->representative_.m[12 + r], 0.5);
  // A position line with no site symmetry, like 2i, leaves an empty string.
  EXPECT_EQ(entry->wyckoffPositions_[0]->siteSymmetry_[0], '\0');
}

// Operators may be split by spaces or semicolons and may continue on tab-indented lines; all five
// keep file order.
TEST_F(MagneticGroupLoaderTest, ContinuationLinesAddTheirOperatorsInOrder) {
  ASSERT_TRUE(
      Load("BNS: 1.3 P_S1 OG: 1.3.3 P_2s1\n"
           "Operators: x,y,z,+1;x+1/2,y,z,-1\n"
           "\tx,y+1/2,z,-1 x+1/2,y+1/2,z,+1\n"
           "\tx,y,z+1/2,-1\n"
           "1a x,y,z\n"
           "\n"));
  const _SpaceGroup* entry = Magnetic(1, 0);
  ASSERT_NE(entry, nullptr);
  const Matrix4D expected[5] = {Shift(0, 0, 0, 1), Shift(0.5, 0, 0, -1), Shift(0, 0.5, 0, -1),
                                Shift(0.5, 0.5, 0, 1), Shift(0, 0, 0.5, -1)};
  ASSERT_EQ(entry->operators_.size(), 5u);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(FindOperator(entry->operators_, expected[k]), k);
  ASSERT_EQ(entry->wyckoffPositions_.size(), 1u);
  EXPECT_TRUE(entry->wyckoffPositions_[0]->representative_.IsIdentity());
}

// A primed inversion composed with itself has sign (−1)(−1) = 1 and gives the identity.
TEST_F(MagneticGroupLoaderTest, PrimedOperatorsComposeToUnprimed) {
  ASSERT_TRUE(
      Load("BNS: 2.6 P-1' OG: 2.3.6 P-1'\n"
           "Operators: x,y,z,+1 -x,-y,-z,-1\n"
           "2i x,y,z\n\n"));
  const Matrix4D& primed = *Magnetic(2, 0)->operators_[1];
  EXPECT_EQ(primed.m[15], -1.0);
  Matrix4D square;
  square.Compose(primed, primed);
  EXPECT_EQ(square.m[15], 1.0);
  EXPECT_TRUE(square.IsIdentity());
  EXPECT_TRUE(sg_test::IsClosed(Magnetic(2, 0)->operators_));
}

// C adds (1/2, 1/2, 0) to both operators, giving 2 × 2 = 4 with copies at 2 and 3 and their signs
// kept. R146 gives 3 × 3 = 9, with its copy blocks starting at 3 and 6.
TEST_F(MagneticGroupLoaderTest, LatticeLetterAddsCentringBlocks) {
  ASSERT_TRUE(
      Load("BNS: 5.16 C2' OG: 5.3.17 C2'\n"
           "Operators: x,y,z,+1 -x,y,-z,-1\n"
           "4c x,y,z\n"
           "\n"
           "BNS: 146.10 R3 OG: 146.1.1227 R3\n"
           "Operators: x,y,z,+1 -y,x-y,z,+1 -x+y,-x,z,+1\n"
           "9b x,y,z\n"
           "\n"));
  const _SpaceGroup* c2 = Magnetic(5, 0);
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->latticePoints_, 2);
  ASSERT_EQ(c2->operators_.size(), 4u);
  // -x,y,-z with the C translation (1/2, 1/2, 0), primed like its source operator.
  const double twofold[3][4] = {{-1, 0, 0, 0.5}, {0, 1, 0, 0.5}, {0, 0, -1, 0}};
  EXPECT_EQ(FindOperator(c2->operators_, Shift(0.5, 0.5, 0, 1)), 2);
  EXPECT_EQ(FindOperator(c2->operators_, Op(twofold, -1)), 3);

  const _SpaceGroup* r3 = Magnetic(146, 0);
  ASSERT_NE(r3, nullptr);
  EXPECT_EQ(r3->latticePoints_, 3);
  ASSERT_EQ(r3->operators_.size(), 9u);
  EXPECT_EQ(FindOperator(r3->operators_, Shift(2.0 / 3, 1.0 / 3, 1.0 / 3, 1)), 3);
  EXPECT_EQ(FindOperator(r3->operators_, Shift(1.0 / 3, 2.0 / 3, 2.0 / 3, 1)), 6);
}

TEST_F(MagneticGroupLoaderTest, TransformationKeepsTheNewAxesAsColumns) {
  ASSERT_TRUE(
      Load("BNS: 2.7 P_S-1 OG: 2.4.7 P_2s-1\n"
           "OG->BNS: a-b,a+b,2c;0,0,1/2\n"
           "Operators: x,y,z,+1 -x,-y,-z,+1 x,y,z+1/2,-1\n"
           "2i x,y,z\n\n"));
  const Matrix4D& t = Magnetic(2, 0)->transformation_;
  // a-b,a+b,2c gives columns (1,−1,0), (1,1,0) and (0,0,2); the shift 0,0,1/2 fills m[12..14] and
  // m[15] stays 1.
  const double expected[16] = {1, -1, 0, 0, 1, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0.5, 1};
  for (int e = 0; e < 16; ++e) EXPECT_EQ(t.m[e], expected[e]) << e;
  EXPECT_EQ(Magnetic(2, 0)->operators_.size(), 3u);
}

// Without a blank line after 2.4, that record is kept and 2.5 is lost and counted as one skip. The
// 2.6 record still loads, though the file ends without a blank line.
TEST_F(MagneticGroupLoaderTest, RecordWithoutSeparatingLineLosesTheNextOne) {
  MessageCapture capture;
  ASSERT_TRUE(
      Load("BNS: 2.4 P-1 OG: 2.1.4 P-1\n"
           "Operators: x,y,z,+1 -x,-y,-z,+1\n"
           "2i x,y,z\n"
           "BNS: 2.5 P-11' OG: 2.2.5 P-11'\n"
           "Operators: x,y,z,+1 -x,-y,-z,+1 x,y,z,-1 -x,-y,-z,-1\n"
           "2i x,y,z\n"
           "\n"
           "BNS: 2.6 P-1' OG: 2.3.6 P-1'\n"
           "Operators: x,y,z,+1 -x,-y,-z,-1\n"
           "2i x,y,z\n"));
  ASSERT_EQ(table_.Settings(2).size(), 3u);
  EXPECT_EQ(Magnetic(2, 0)->magneticSubNumber_, 4);
  EXPECT_EQ(Magnetic(2, 1)->magneticSubNumber_, 6);
  EXPECT_EQ(capture.text(), "1 records of (mspgr.dat) could not be read and were skipped.\n");
}

// A record without positions ends at its separating line and leaves the
// next record whole.
TEST_F(MagneticGroupLoaderTest, RecordWithoutPositionsKeepsTheNextRecord) {
  MessageCapture capture;
  ASSERT_TRUE(
      Load("BNS: 2.4 P-1 OG: 2.1.4 P-1\n"
           "Operators: x,y,z,+1 -x,-y,-z,+1\n"
           "\n"
           "BNS: 2.6 P-1' OG: 2.3.6 P-1'\n"
           "Operators: x,y,z,+1 -x,-y,-z,-1\n"
           "2i x,y,z\n"));
  ASSERT_EQ(table_.Settings(2).size(), 3u);
  EXPECT_TRUE(Magnetic(2, 0)->wyckoffPositions_.empty());
  EXPECT_EQ(Magnetic(2, 1)->magneticSubNumber_, 6);
  EXPECT_EQ(capture.text(), "");
}

// Every broken record is skipped whole, the good ones around it stay, and the
// count is printed once.
TEST_F(MagneticGroupLoaderTest, UnreadableRecordsAreSkippedAndCountedOnce) {
  // symbol23 and the 34-character label34 are the longest that load; symbol24 and a 35-character
  // label are rejected below.
  const std::string good = "Operators: x,y,z,+1 -x,-y,-z,-1\n2i x,y,z\n\n";
  const std::string symbol23(23, 'P'), symbol24(24, 'P');
  const std::string label34 = "2.3.6 " + std::string(28, 'L');
  // Headers with number 0, number 231, a non-numeric number, and an OG part without a symbol.
  const char* const broken[] = {
      "BNS: 0.1 P1 OG: 1.1.1 P1\n",
      "BNS: 231.1 P1 OG: 1.1.1 P1\n",
      "BNS: x.1 P1 OG: 1.1.1 P1\n",
      "BNS: 2.6 P-1' OG: 2.3.6\n",
  };
  std::string text = "BNS: 2.6 " + symbol23 + " OG: " + label34 + "\n" + good;
  for (const char* line : broken) text += line + good;
  text += "BNS: 2.6 " + symbol24 + " OG: 2.3.6 P-1'\n" + good;
  text += "BNS: 2.6 P-1' OG: " + label34 + "L\n" + good;
  text += "BNS: 2.6 P-1' OG: 2.3.6 P-1'\nOperators: x,y,z,+1 -x,-y,-z,2\n2i x,y,z\n\n";
  text += "BNS: 2.6 P-1' OG: 2.3.6 P-1'\nOperators: x,y,z,+1 -x,-y,-z,x\n2i x,y,z\n\n";
  text += "BNS: 2.6 P-1' OG: 2.3.6 P-1'\nOperators: x,y,z,+1 -x,-y,,-1\n2i x,y,z\n\n";
  text += "BNS: 2.6 P-1' OG: 2.3.6 P-1'\nOG->BNS: a,b,2q\n" + good;
  text += "BNS: 2.6 P-1' OG: 2.3.6 P-1'\nOperators:\n2i x,y,z\n\n";
  text += "BNS: 2.6 P-1' OG: 2.3.6 P-1'\nOperators: x,y,z,+1\n2i x,y,z " + std::string(15, 's') + "\n\n";
  text += "BNS: 2.6 P-1' OG: 2.3.6 P-1'\nOperators: x,y,z,+1\n2i x,y,z\n1a 0,?,0\n\n";
  text += "BNS: 2.4 P-1 OG: 2.1.4 P-1\n" + good;
  MessageCapture capture;
  ASSERT_TRUE(Load(text));
  // Four broken headers, the long symbol, the long label and seven bad bodies make 13 skips. The
  // bad bodies are signs 2 and x, an empty coordinate, bad axes, no operators, a long site
  // symmetry and an unreadable position.
  EXPECT_EQ(capture.text(), "13 records of (mspgr.dat) could not be read and were skipped.\n");
  ASSERT_EQ(table_.Settings(2).size(), 3u);
  EXPECT_EQ(std::string(Magnetic(2, 0)->symbol_), symbol23);
  EXPECT_EQ(std::string(Magnetic(2, 0)->label_), label34);
  // The final 2.4 record follows all the broken ones and still loads.
  EXPECT_EQ(Magnetic(2, 1)->magneticSubNumber_, 4);
  // Skipped records must leave no entry under any number, including out-of-range ones mapped
  // nowhere.
  for (int n = 1; n <= SpaceGroupTable::kGroupCount; ++n)
    EXPECT_EQ(table_.Settings(n).size(), n == 2 ? 3u : 0u) << n;
}

// Each case fails and must leave group 2 with only its standard entry and count 1. A cut record
// also reports its skip before the failure message.
TEST_F(MagneticGroupLoaderTest, MissingOrUselessFileLeavesTheStandardEntries) {
  struct Case {
    const char* what;
    const char* text;  // null: no file
    const char* message;
  };
  const Case cases[] = {
      {"missing", nullptr, "Failed to open (mspgr.dat).\nMagnetic space groups are not available.\n"},
      {"empty", "", "Magnetic space groups are not available.\n"},
      {"foreign",
       "\x7f"
       "ELF\x01\x01\n\x00\x00garbage\n",
       "Magnetic space groups are not available.\n"},
      {"cut in its only record", "BNS: 2.6 P-1' OG: 2.3.6 P-1'\nOperators: x,y,z,+1 -x,-y",
       "1 records of (mspgr.dat) could not be read and were skipped.\n"
       "Magnetic space groups are not available.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.text != nullptr) WriteTextFile(dir.File("mspgr.dat"), c.text);
    MessageCapture capture;
    EXPECT_FALSE(LoadMagneticGroupTable(table_, dir.path() + "/"));
    EXPECT_EQ(capture.text(), c.message);
    // The fixture's table is shared by all cases, so this also shows that a failed load adds
    // nothing.
    ASSERT_EQ(table_.Settings(2).size(), 1u);
    EXPECT_EQ(table_.StandardSettingCount(2), 1);
  }
}

// A cut in a later record loses only that record; one good record is enough for the load to
// succeed.
TEST_F(MagneticGroupLoaderTest, FileCutInALaterRecordKeepsTheEarlierOnes) {
  MessageCapture capture;
  ASSERT_TRUE(
      Load("BNS: 2.4 P-1 OG: 2.1.4 P-1\n"
           "Operators: x,y,z,+1 -x,-y,-z,+1\n"
           "2i x,y,z\n"
           "\n"
           "BNS: 2.6 P-1' OG: 2.3.6 P-1'\n"
           "Operators: x,y,z,+1 -x,-y,-z,-1\n"));
  ASSERT_EQ(table_.Settings(2).size(), 2u);
  EXPECT_EQ(Magnetic(2, 0)->magneticSubNumber_, 4);
  EXPECT_EQ(capture.text(), "1 records of (mspgr.dat) could not be read and were skipped.\n");
}

}  // namespace
