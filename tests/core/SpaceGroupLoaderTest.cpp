// The loader on small hand-written table files: record layout, inversion
// products, centring, derived orthorhombic settings, Wyckoff blocks, and
// broken or missing files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "SpaceGroupTestSupport.h"
#include "core/SpaceGroupLoader.h"
#include "core/SpaceGroupTable.h"
#include "support/TestSupport.h"

namespace {

using oska_test::TempDir;
using oska_test::WriteTextFile;
using sg_test::FindOperator;
using sg_test::MessageCapture;

// 59 lines for groups 16-74; 62 carries its real symbols.
std::string OrthorhombicSymbols(int brokenNumber = 0) {
  // brokenNumber 0 matches no group in 16-74, so the default file is whole. A broken group's line
  // carries two symbols instead of six.
  std::string text;
  for (int n = 16; n <= 74; ++n) {
    if (n == brokenNumber)
      text += std::to_string(n) + " Pnma Pmnb\n";
    else if (n == 62)
      text += "62 Pnma Pmnb Pbnm Pcmn Pmcn Pnam\n";
    else
      text += std::to_string(n) + " P222 P222 P222 P222 P222 P222\n";
  }
  return text;
}

// Each record is a header, one comment line and as many operator lines as the header's count. The
// header holds number, setting, a column left at 0, centrosymmetric flag, count and symbol. Only
// one lattice point's operators are listed. The tests expect inversion products for flag 1 and
// centring copies to be added.
const char* const kRecords =
    "  2  1  0  1  1 P -1\n"
    "comment\n"
    "x,y,z\n"
    " 12  1  0  1  4 C 2/m\n"
    "comment\n"
    "x,y,z\n"
    "-x,y,-z\n"
    "x,-y,z\n"
    "-x,-y,-z\n"
    " 62  1  0  1  4 P n m a\n"
    "comment\n"
    "x,y,z\n"
    "x+1/2,-y+1/2,-z+1/2\n"
    "-x,y+1/2,-z\n"
    "-x+1/2,-y,z+1/2\n"
    "146  1  0  0  3 R 3\n"
    "comment\n"
    "x,y,z\n"
    "-y,x-y,z\n"
    "-x+y,-x,z\n"
    "146  2  0  0  3 R 3\n"
    "comment\n"
    "x,y,z\n"
    "z,x,y\n"
    "y,z,x\n";

// After a title line, each block has a header in the spgra layout whose fifth number counts the
// positions. Each position then has a tab-separated line of multiplicity, letter and site
// symmetry, followed by a line of coordinate triplets. A blank line ends the block. The extra
// lines under position a and the block for group 99 must not end up in any entry.
const char* const kWyckoff =
    "title\n"
    "  2  1  0  1  2 P -1\n"
    "2\ti\t1\n"
    "(x,y,z) (-x,-y,-z)\n"
    "1\ta\t-1\n"
    "(0,0,0)\n"
    "(1/2,1/2,1/2)\n"
    "(1/4,1/4,1/4)\n"
    "\n"
    " 62  3  0  1  1 P b n m\n"
    "4\tc\t.m.\n"
    "(x,1/4,z) (-x+1/2,3/4,z+1/2)\n"
    "\n"
    " 99  1  0  0  1 no such group\n"
    "1\ta\t1\n"
    "(0,0,0)\n"
    "\n";

// One magnetic group of number 12; the fourth field of each operator is its time-reversal sign.
const char* const kMagnetic =
    "BNS: 12.61 C2/m' OG: 12.4.69 C2/m'\n"
    "Operators: x,y,z,+1 -x,y,-z,+1 -x,-y,-z,-1 x,-y,z,-1\n"
    "8j x,y,z\n"
    "\n";

class SpaceGroupLoaderTest : public ::testing::Test {
protected:
  // mspgr.dat is written every time, so tests that build their own directory have no magnetic
  // file.
  void WriteFiles(const std::string& spgro, const std::string& spgra, const std::string& wyckoff) {
    WriteTextFile(dir_.File("spgro.dat"), spgro);
    WriteTextFile(dir_.File("spgra.dat"), spgra);
    WriteTextFile(dir_.File("wyckoff.dat"), wyckoff);
    WriteTextFile(dir_.File("mspgr.dat"), kMagnetic);
  }
  bool Load() { return LoadSpaceGroupTables(table_, dir_.path() + "/"); }

  TempDir dir_;
  SpaceGroupTable table_;
};

// Diagonal rotation plus translation, in column-major order so that t lands in m[12..14].
Matrix4D Operator(double r00, double r11, double r22, double t0, double t1, double t2) {
  const double m[16] = {r00, 0, 0, 0, 0, r11, 0, 0, 0, 0, r22, 0, t0, t1, t2, 1};
  return Matrix4D(m);
}

TEST_F(SpaceGroupLoaderTest, CentrosymmetricCRecordOfFourGivesSixteenOperators) {
  WriteFiles(OrthorhombicSymbols(), kRecords, kWyckoff);
  ASSERT_TRUE(Load());
  const _SpaceGroup* c2m = table_.Entry(12, 0);
  ASSERT_NE(c2m, nullptr);
  EXPECT_STREQ(c2m->symbol_, "C 2/m");
  EXPECT_EQ(c2m->latticePoints_, 2);
  const TypedVector<Matrix4D>& ops = c2m->operators_;
  // 4 listed operators × 2 for the inversion products × 2 lattice points of C gives 16. Duplicates
  // are kept, since the listed four already hold their inverses.
  ASSERT_EQ(ops.size(), 16u);
  // W1, -W1, W2, -W2, ... then the same eight plus (1/2, 1/2, 0).
  const Matrix4D expected[8] = {Operator(1, 1, 1, 0, 0, 0),    Operator(-1, -1, -1, 0, 0, 0),
                                Operator(-1, 1, -1, 0, 0, 0),  Operator(1, -1, 1, 0, 0, 0),
                                Operator(1, -1, 1, 0, 0, 0),   Operator(-1, 1, -1, 0, 0, 0),
                                Operator(-1, -1, -1, 0, 0, 0), Operator(1, 1, 1, 0, 0, 0)};
  for (int k = 0; k < 8; ++k) {
    for (int e = 0; e < 16; ++e) EXPECT_EQ(ops[k]->m[e] + 0.0, expected[k].m[e]) << k << " " << e;
    Matrix4D shifted = expected[k];
    // The centring copy adds (1/2, 1/2, 0) to the translation.
    shifted.m[12] = 0.5;
    shifted.m[13] = 0.5;
    for (int e = 0; e < 16; ++e) EXPECT_EQ(ops[k + 8]->m[e] + 0.0, shifted.m[e]) << k << " " << e;
  }
  // Every translation lies in [0, 1).
  for (const Matrix4D* op : ops)
    for (int r = 0; r < 3; ++r) {
      EXPECT_GE(op->m[12 + r], 0.0);
      EXPECT_LT(op->m[12 + r], 1.0);
    }
  EXPECT_EQ(c2m->laueClass_, 2);
  EXPECT_EQ(c2m->crystalSystem_, 2);
}

TEST_F(SpaceGroupLoaderTest, RhombohedralCentringOnlyOnHexagonalAxes) {
  WriteFiles(OrthorhombicSymbols(), kRecords, kWyckoff);
  ASSERT_TRUE(Load());
  // Setting 1 is on hexagonal axes and gets 3 lattice points, so 3 × 3 = 9 operators; setting 2
  // keeps its 3.
  ASSERT_EQ(table_.Settings(146).size(), 2u);
  const _SpaceGroup* hexagonal = table_.Entry(146, 0);
  const _SpaceGroup* rhombohedral = table_.Entry(146, 1);
  EXPECT_EQ(hexagonal->latticePoints_, 3);
  EXPECT_EQ(hexagonal->operators_.size(), 9u);
  EXPECT_EQ(rhombohedral->latticePoints_, 1);
  EXPECT_EQ(rhombohedral->operators_.size(), 3u);
  // Second block: x + 2/3, y + 1/3, z + 1/3.
  EXPECT_NEAR(hexagonal->operators_[3]->m[12], 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(hexagonal->operators_[3]->m[13], 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(hexagonal->operators_[6]->m[14], 2.0 / 3.0, 1e-12);
}

TEST_F(SpaceGroupLoaderTest, OrthorhombicGroupGetsFiveDerivedSettings) {
  WriteFiles(OrthorhombicSymbols(), kRecords, kWyckoff);
  ASSERT_TRUE(Load());
  const TypedVector<_SpaceGroup>& list = table_.Settings(62);
  // One record for 62 plus five settings built from its spgro line, each with 4 × 2 = 8 operators.
  // Compact symbols such as Pmnb come back spaced as P m n b.
  ASSERT_EQ(list.size(), 6u);
  const char* const symbols[6] = {"P n m a", "P m n b", "P b n m", "P c m n", "P m c n", "P n a m"};
  for (int k = 0; k < 6; ++k) {
    EXPECT_STREQ(list[k]->symbol_, symbols[k]);
    EXPECT_EQ(list[k]->operators_.size(), 8u);
    EXPECT_EQ(list[k]->centrosymmetric_, 1);
    EXPECT_TRUE(sg_test::IsClosed(list[k]->operators_)) << k;
  }
  // x+1/2, -y+1/2, -z+1/2 in the axes of each setting (A^T W A).
  const Matrix4D transformed[5] = {Operator(-1, 1, -1, 0.5, 0.5, 0.5),   // b a -c
                                   Operator(-1, 1, -1, 0.5, 0.5, 0.5),   // c a b
                                   Operator(-1, -1, 1, 0.5, 0.5, 0.5),   // -c b a
                                   Operator(-1, -1, 1, 0.5, 0.5, 0.5),   // b c a
                                   Operator(1, -1, -1, 0.5, 0.5, 0.5)};  // a -c b
  for (int s = 0; s < 5; ++s)
    EXPECT_GE(FindOperator(list[s + 1]->operators_, transformed[s]), 0) << "setting " << s + 2;
  // Groups without a record get no derived settings.
  EXPECT_TRUE(table_.Settings(16).empty());
  // The Wyckoff block of setting 3 lands on the derived entry.
  ASSERT_EQ(list[2]->wyckoffPositions_.size(), 1u);
  EXPECT_EQ(list[2]->wyckoffPositions_[0]->letter_, 'c');
  EXPECT_STREQ(list[2]->wyckoffPositions_[0]->siteSymmetry_, ".m.");
}

TEST_F(SpaceGroupLoaderTest, WyckoffPositionUsesTheFirstTripletOnly) {
  WriteFiles(OrthorhombicSymbols(), kRecords, kWyckoff);
  ASSERT_TRUE(Load());
  const _SpaceGroup* p1bar = table_.Entry(2, 0);
  ASSERT_EQ(p1bar->wyckoffPositions_.size(), 2u);
  const Wyckoff* general = p1bar->wyckoffPositions_[0];
  EXPECT_EQ(general->multiplicity_, 2);
  EXPECT_EQ(general->letter_, 'i');
  // The general position (x,y,z) reads as the identity.
  EXPECT_TRUE(general->representative_.IsIdentity());
  const Wyckoff* a = p1bar->wyckoffPositions_[1];
  EXPECT_EQ(a->multiplicity_, 1);
  EXPECT_EQ(a->letter_, 'a');
  // The fixed point (0,0,0) has no variable and no translation, so m[0..14] are all 0. The two
  // lines after it leave position a unchanged.
  for (int e = 0; e < 15; ++e) EXPECT_EQ(a->representative_.m[e], 0.0) << e;
  // (x, 1/4, z) of the derived setting.
  const Matrix4D& rep = table_.Entry(62, 2)->wyckoffPositions_[0]->representative_;
  EXPECT_EQ(rep.m[0], 1.0);
  EXPECT_EQ(rep.m[5], 0.0);
  EXPECT_EQ(rep.m[10], 1.0);
  // The triplet is taken as written in setting 3's axes: x and z keep coefficient 1, and y becomes
  // the constant 1/4 in m[13].
  EXPECT_DOUBLE_EQ(rep.m[13], 0.25);
}

TEST_F(SpaceGroupLoaderTest, LongLinesAreCutWithoutFormingNewLines) {
  // An 80-character tail after the comment and after an operator would be
  // read as extra lines if the loader did not drop it.
  const std::string tail(150, 'y');
  // Group 1 declares one operator. If a piece of either long line were read as a new line, it
  // would be taken for group 2's header or operator, and group 2 would not come out with its 2
  // operators.
  const std::string records = "  1  1  0  0  1 P 1\ncomment " + tail + "\nx,y,z" + std::string(80, ' ') + "-x\n" +
                              "  2  1  0  1  1 P -1\n" + "comment\nx,y,z\n";
  WriteFiles(OrthorhombicSymbols(), records, "title\n");
  ASSERT_TRUE(Load());
  ASSERT_EQ(table_.Settings(1).size(), 1u);
  EXPECT_TRUE(table_.Entry(1, 0)->operators_[0]->IsIdentity());
  ASSERT_EQ(table_.Settings(2).size(), 1u);
  EXPECT_EQ(table_.Entry(2, 0)->operators_.size(), 2u);
}

TEST_F(SpaceGroupLoaderTest, BrokenFilesGiveAMessageAndFalse) {
  struct Case {
    const char* what;
    std::string spgro, spgra, wyckoff;
    const char* message;
  };
  // Each case breaks one file in one way. mspgr.dat is never written here, yet only the broken
  // file's message may appear, so loading stops there.
  const Case cases[] = {
      {"short spgro line", OrthorhombicSymbols(40), kRecords, kWyckoff,
       "The file (spgro.dat) seems to be broken.\n"},
      {"spgro ends early", "16 P222 P222 P222 P222 P222 P222\n", kRecords, kWyckoff,
       "The file (spgro.dat) seems to be broken.\n"},
      {"operators missing", OrthorhombicSymbols(), "  2  1  0  1  4 P -1\ncomment\nx,y,z\n", kWyckoff,
       "The file (spgra.dat) seems to be broken.\n"},
      {"header unreadable", OrthorhombicSymbols(), "P -1 without numbers\n", kWyckoff,
       "The file (spgra.dat) seems to be broken.\n"},
      {"operator count absurd", OrthorhombicSymbols(), "  2  1  0  1999 P -1\ncomment\n", kWyckoff,
       "The file (spgra.dat) seems to be broken.\n"},
      {"coordinates missing", OrthorhombicSymbols(), kRecords, "title\n  2  1  0  1  2 P -1\n2\ti\t1\n",
       "The file (wyckoff.dat) seems to be broken.\n"},
      {"position line unreadable", OrthorhombicSymbols(), kRecords,
       "title\n  2  1  0  1  2 P -1\nnothing here\n(x,y,z)\n\n", "The file (wyckoff.dat) seems to be broken.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteTextFile(dir.File("spgro.dat"), c.spgro);
    WriteTextFile(dir.File("spgra.dat"), c.spgra);
    WriteTextFile(dir.File("wyckoff.dat"), c.wyckoff);
    SpaceGroupTable table;
    MessageCapture capture;
    EXPECT_FALSE(LoadSpaceGroupTables(table, dir.path() + "/"));
    EXPECT_EQ(capture.text(), c.message);
    // Not classified: the standard setting counts stay 0.
    EXPECT_EQ(table.StandardSettingCount(2), 0);
  }
}

TEST_F(SpaceGroupLoaderTest, CompactSymbolWithTooFewAxesIsBroken) {
  std::string spgro = OrthorhombicSymbols();
  // This leaves 62's first symbol as Pn, a lattice letter with a single axis.
  spgro.replace(spgro.find("62 Pnma"), 7, "62 Pn");
  WriteFiles(spgro, kRecords, kWyckoff);
  MessageCapture capture;
  EXPECT_FALSE(Load());
  EXPECT_EQ(capture.text(), "The file (spgro.dat) seems to be broken.\n");
}

TEST_F(SpaceGroupLoaderTest, MissingFilesAreReported) {
  const char* const names[3] = {"spgro.dat", "spgra.dat", "wyckoff.dat"};
  // Loading stops at the first file that fails to open: the capture holds that one message and
  // nothing about the absent mspgr.dat.
  for (int missing = 0; missing < 3; ++missing) {
    TempDir dir;
    const std::string contents[3] = {OrthorhombicSymbols(), kRecords, kWyckoff};
    for (int i = 0; i < 3; ++i)
      if (i != missing) WriteTextFile(dir.File(names[i]), contents[i]);
    SpaceGroupTable table;
    MessageCapture capture;
    EXPECT_FALSE(LoadSpaceGroupTables(table, dir.path() + "/")) << names[missing];
    EXPECT_EQ(capture.text(), std::string("Failed to open (") + names[missing] + ").\n");
    // What was read before the failure stays in the table.
    if (missing == 2) {
      // spgro.dat and spgra.dat were both read, and the derived settings built, before wyckoff.dat
      // was opened.
      EXPECT_EQ(table.Settings(62).size(), 6u);
    }
  }
}

// The magnetic groups follow the standard settings of their number; without
// mspgr.dat the standard table is whole and the loader says so once.
TEST_F(SpaceGroupLoaderTest, MagneticFileComesLastAndMayBeMissing) {
  WriteFiles(OrthorhombicSymbols(), kRecords, kWyckoff);
  {
    MessageCapture capture;
    ASSERT_TRUE(Load());
    // A full load prints nothing.
    EXPECT_EQ(capture.text(), "");
  }
  // The magnetic entry follows the single standard setting of 12 and is not counted as standard.
  ASSERT_EQ(table_.Settings(12).size(), 2u);
  EXPECT_EQ(table_.StandardSettingCount(12), 1);
  const _SpaceGroup* magnetic = table_.Entry(12, 1);
  EXPECT_STREQ(magnetic->symbol_, "C2/m'");
  EXPECT_EQ(magnetic->flags_, kMagneticGroupFlag);
  EXPECT_EQ(magnetic->operators_.size(), 8u);
  EXPECT_EQ(magnetic->laueClass_, 2);

  std::remove(dir_.File("mspgr.dat").c_str());
  MessageCapture capture;
  // Loading again into the same table rebuilds it. The magnetic entry from the first load is gone,
  // but the standard groups are whole, so false here does not mean an empty table.
  EXPECT_FALSE(Load());
  EXPECT_EQ(capture.text(), "Failed to open (mspgr.dat).\nMagnetic space groups are not available.\n");
  EXPECT_EQ(table_.Settings(12).size(), 1u);
  EXPECT_EQ(table_.StandardSettingCount(12), 1);
  EXPECT_EQ(table_.Entry(12, 0)->operators_.size(), 16u);
  EXPECT_EQ(table_.Entry(2, 0)->laueClass_, 1);
}

TEST_F(SpaceGroupLoaderTest, RecordsOutsideTheTableAreSkipped) {
  // A record numbered 300 comes first. It is reported by number and skipped, and the records after
  // it still load.
  const std::string records = std::string("300  1  0  0  1 P 1\ncomment\nx,y,z\n") + kRecords;
  WriteFiles(OrthorhombicSymbols(), records, kWyckoff);
  MessageCapture capture;
  EXPECT_TRUE(Load());
  EXPECT_NE(capture.text().find("300"), std::string::npos);
  EXPECT_EQ(table_.Settings(2).size(), 1u);
  // One standard record plus five derived settings.
  EXPECT_EQ(table_.StandardSettingCount(62), 6);
  // The Wyckoff block of group 99, which has no entry, was dropped.
  EXPECT_TRUE(table_.Settings(99).empty());
  EXPECT_EQ(table_.Entry(99, 0), nullptr);
}

TEST_F(SpaceGroupLoaderTest, LineEndsOfEveryKindAreAccepted) {
  std::string crlf, cr;
  for (const char* p = kRecords; *p != '\0'; ++p) {
    // CR LF and bare CR endings. The same directory is rewritten for each.
    crlf += (*p == '\n') ? std::string("\r\n") : std::string(1, *p);
    cr += (*p == '\n') ? '\r' : *p;
  }
  for (const std::string& records : {crlf, cr}) {
    WriteFiles(OrthorhombicSymbols(), records, kWyckoff);
    ASSERT_TRUE(Load());
    EXPECT_EQ(table_.Entry(12, 0)->operators_.size(), 16u);
    EXPECT_EQ(table_.Settings(146).size(), 2u);
  }
}

}  // namespace
