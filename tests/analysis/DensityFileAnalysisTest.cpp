// The analysis of .pgrid files: the reader's expansion over the cell, its
// refusals of damaged files, and `oska NAME.pgrid` with the files it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>

#include "AnalysisFixtures.h"
#include "analysis/DensityAnalysis.h"
#include "analysis/DensityGridReader.h"
#include "engine/MemoryBudget.h"
#include "support/TestSupport.h"

using namespace analysis_test;
using oska_test::FileExists;
using oska_test::ReadTextFile;
using oska_test::RunOska;
using oska_test::TempDir;

namespace {

// A monoclinic cell whose only non-right angle is beta (cell[4] = 100 degrees); the reader check
// compares against that angle, and the "gamma" damage breaks the cell's agreement with the
// two-fold axis by changing cell[5].
const double kCell[6] = {7.0, 8.0, 9.0, 90.0, 100.0, 90.0};
// Atom B sits at (0.5, 0.5, 0.5), which every monoclinic operation maps onto itself, while A takes
// a general position; the maxima tables therefore have two unique rows, B first as the higher
// peak. The third fields, 8 and 14, are the contents that basin checks compare against (for
// example -14 for the negated grid).
const std::vector<GaussianAtom> kAtoms = {{"A", {0.21, 0.17, 0.31}, 8.0}, {"B", {0.5, 0.5, 0.5}, 14.0}};

// Byte offsets of the layout, with a symmetry block of 4 operations.
constexpr size_t kFlagOffset = 100, kValuesOffset = 104, kGridOffset = 112, kNasymOffset = 124;
// Each operation takes 48 bytes: nine int32 rotation entries, then three int32 translations in
// grid divisions. So +16 is the middle rotation entry, +40 the b translation and +44 the c
// translation of the operation at that offset.
constexpr size_t kCellOffset = 128, kSymmetryOffset = 152, kOperationsOffset = 164;
// The records begin after the four 48-byte operations and a further 12 bytes. Any damage aimed at
// a record assumes the good file was written with exactly the four monoclinic operations.
constexpr size_t kRecordsOffset = kOperationsOffset + 4 * 48 + 12;

// The default n = 24 is the grid the byte offsets and counts below assume, for example 24 * 24 *
// 24 + 1 records or index 25^3. The atoms are expanded by the same operations the file will claim,
// so the grid really has that symmetry.
DensityGrid SmallGrid(int n = 24) {
  const int grid[3] = {n, n, n};
  return ProcrystalGrid(kCell, grid, ExpandAtoms(kAtoms, MonoclinicOperations()), MonoclinicOperations());
}

// Writes the value's bytes in native order through memcpy, so no alignment is needed. There is no
// bounds check: offset + 4 must not exceed bytes.size().
void PutInt(std::vector<char>& bytes, size_t offset, std::int32_t value) { std::memcpy(&bytes[offset], &value, 4); }
void PutFloat(std::vector<char>& bytes, size_t offset, float value) { std::memcpy(&bytes[offset], &value, 4); }

// The number is zero-based, so 0 is a CSV header and 1 the first data row. The loop body is empty
// because getline itself advances to the line.
std::string LineOf(const std::string& text, int number) {
  std::istringstream in(text);
  std::string line;
  for (int k = 0; k <= number && std::getline(in, line); ++k) {
  }
  return line;
}

// Counts newline characters, so a header and two rows that each end in '\n' give 3. A final line
// with no '\n' is not counted.
int LineCount(const std::string& text) {
  int count = 0;
  for (char c : text) count += c == '\n';
  return count;
}

// The same grid is written once with all four operations and once with the first alone. In both
// cases the values read back must equal the written floats exactly, so the reader's expansion must
// copy values unchanged.
TEST(DensityGridReader, ExpandsTheAsymmetricUnitOverTheCell) {
  TempDir dir;
  const DensityGrid grid = SmallGrid();
  for (bool symmetric : {true, false}) {
    const std::vector<FractionalOperation> ops =
        symmetric ? MonoclinicOperations() : std::vector<FractionalOperation>{MonoclinicOperations().front()};
    const std::string path = dir.File(symmetric ? "sym.pgrid" : "p1.pgrid");
    WriteGridFile(path, grid, ops);
    DensityGridFile file;
    std::string problem;
    ASSERT_TRUE(ReadDensityGridFile(path, file, problem)) << problem;
    EXPECT_EQ(file.first.operations.size(), ops.size());
    EXPECT_EQ(file.title, "analysis test");
    ASSERT_EQ(file.first.values.size(), grid.values.size());
    EXPECT_TRUE(file.first.values == grid.values);
    // The cell is stored as floats, so beta comes back only to within float precision.
    EXPECT_NEAR(file.first.geometry.cell[4], 100.0, 1e-5);
  }
}

// The name labels failures; apply edits a private copy of the good file's bytes in place.
struct Damage {
  const char* name;
  std::function<void(std::vector<char>&)> apply;
};

// Every damage has to make the reader fail and also leave a non-empty problem, so a refusal with
// no message counts as a failure.
TEST(DensityGridReader, RefusesDamagedFiles) {
  TempDir dir;
  const std::string good = dir.File("good.pgrid");
  WriteGridFile(good, SmallGrid(), MonoclinicOperations());
  const std::vector<char> original = ReadBytes(good);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<Damage> damages = {
      {"cut in the header", [](std::vector<char>& b) { b.resize(100); }},
      {"cut in the symmetry block", [](std::vector<char>& b) { b.resize(kOperationsOffset + 20); }},
      {"cut in the records", [](std::vector<char>& b) { b.resize(b.size() - 3); }},
      {"huge extra byte count", [](std::vector<char>& b) { PutInt(b, 12, 1 << 30); }},
      {"symmetry flag 2", [](std::vector<char>& b) { PutInt(b, kFlagOffset, 2); }},
      {"three values per voxel", [](std::vector<char>& b) { PutInt(b, kValuesOffset, 3); }},
      {"zero divisions", [](std::vector<char>& b) { PutInt(b, kGridOffset, 0); }},
      {"huge grid", [](std::vector<char>& b) { PutInt(b, kGridOffset + 4, 100000); }},
      {"more records than voxels", [](std::vector<char>& b) { PutInt(b, kNasymOffset, 24 * 24 * 24 + 1); }},
      {"too few records to cover", [](std::vector<char>& b) { PutInt(b, kNasymOffset, 10); }},
      {"no operations", [](std::vector<char>& b) { PutInt(b, kSymmetryOffset, 0); }},
      {"too many operations", [](std::vector<char>& b) { PutInt(b, kSymmetryOffset, 100000); }},
      {"operation not crystallographic", [](std::vector<char>& b) { PutInt(b, kOperationsOffset + 48, 2); }},
      {"singular operation", [](std::vector<char>& b) { PutInt(b, kOperationsOffset + 48 + 16, 0); }},
      {"zero cell edge", [](std::vector<char>& b) { PutFloat(b, kCellOffset, 0.0f); }},
      {"angle of 200 degrees", [](std::vector<char>& b) { PutFloat(b, kCellOffset + 12, 200.0f); }},
      {"flat cell",
       [](std::vector<char>& b) {
         // With all three angles at 120 degrees, 1 - 3cos^2 + 2cos^3 = 1 - 0.75 - 0.25 = 0, so the
         // cell has zero volume even though every angle on its own lies in range.
         for (int k = 3; k < 6; ++k) PutFloat(b, kCellOffset + 4 * k, 120.0f);
       }},
      {"NaN cell edge", [nan](std::vector<char>& b) { PutFloat(b, kCellOffset + 4, nan); }},
      {"NaN density", [nan](std::vector<char>& b) { PutFloat(b, kRecordsOffset + 4, nan); }},
      {"infinite density", [inf](std::vector<char>& b) { PutFloat(b, b.size() - 4, -inf); }},
      {"index outside the grid", [](std::vector<char>& b) { PutInt(b, kRecordsOffset + 8, 25 * 25 * 25); }},
      {"negative index", [](std::vector<char>& b) { PutInt(b, kRecordsOffset + 8, -5); }},
      {"records leave a voxel out", [](std::vector<char>& b) { PutInt(b, kRecordsOffset + 8, 0); }},
      {"cell of 1e-30 A",
       [](std::vector<char>& b) {
         // Positive, finite edges that are far too small must still be refused.
         for (int k = 0; k < 3; ++k) PutFloat(b, kCellOffset + 4 * k, 1e-30f);
       }},
      {"cell of 0.02 A",
       [](std::vector<char>& b) {
         // A 24-division grid on a 0.02 A edge would have a spacing of about 0.00083 A.
         for (int k = 0; k < 3; ++k) PutFloat(b, kCellOffset + 4 * k, 0.02f);
       }},
      {"a gamma the two-fold axis does not keep",
       [](std::vector<char>& b) { PutFloat(b, kCellOffset + 20, 100.0f); }},
      {"bytes appended",
       [](std::vector<char>& b) {
         // The file ends four bytes after its last record, so it is one size larger than the
         // header accounts for.
         b.insert(b.end(), {'\1', '\2', '\3', '\4'});
       }},
      // Eight bytes inserted and the last eight dropped: the size is right,
      // every later record shifted.
      {"bytes shifted in the records",
       [](std::vector<char>& b) {
         // Inserting at kRecordsOffset + 800 and then dropping the last eight bytes keeps the
         // total size right, so a size check alone cannot catch this. The cast is needed because
         // iterator arithmetic takes a signed offset.
         b.insert(b.begin() + static_cast<long>(kRecordsOffset + 800), 8, '\0');
         b.resize(b.size() - 8);
       }},
      {"an operation of pure translation by a quarter",
       [](std::vector<char>& b) {
         // The second operation's rotation is overwritten with the identity.
         const int identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
         for (int k = 0; k < 9; ++k) PutInt(b, kOperationsOffset + 48 + 4 * k, identity[k]);
         // Offset +44 is its c translation: 6 of 24 divisions, a quarter of the cell, which is not
         // a lattice centring.
         PutInt(b, kOperationsOffset + 48 + 44, 6);
       }},
  };
  // Each damage starts again from the original bytes, so damages never add up. The same path is
  // rewritten on every pass.
  for (const Damage& damage : damages) {
    std::vector<char> bytes = original;
    damage.apply(bytes);
    const std::string path = dir.File("damaged.pgrid");
    WriteBytes(path, bytes);
    DensityGridFile file;
    std::string problem;
    EXPECT_FALSE(ReadDensityGridFile(path, file, problem)) << damage.name;
    EXPECT_FALSE(problem.empty()) << damage.name;
  }
  DensityGridFile file;
  std::string problem;
  // A directory and a path with no file behind it are both refused.
  EXPECT_FALSE(ReadDensityGridFile(dir.path(), file, problem));
  EXPECT_FALSE(ReadDensityGridFile(dir.File("missing.pgrid"), file, problem));
}

// The two-fold axis of P 2/m turned into a screw axis (a translation of half
// the grid along b): with the mirror and the inversion kept, no group.
TEST(DensityGridReader, RefusesOperationsThatAreNoGroup) {
  TempDir dir;
  const std::string path = dir.File("screw.pgrid");
  WriteGridFile(path, SmallGrid(), MonoclinicOperations());
  std::vector<char> bytes = ReadBytes(path);
  // Offset +40 is the b translation of the second operation: 12 of the 24 divisions, half the
  // cell. The expected message is matched only by its leading words.
  PutInt(bytes, kOperationsOffset + 48 + 40, 12);
  WriteBytes(path, bytes);
  DensityGridFile file;
  std::string problem;
  EXPECT_FALSE(ReadDensityGridFile(path, file, problem));
  EXPECT_NE(problem.find("the symmetry operations are not a group (the product of operations "), std::string::npos)
      << problem;
}

// Pure translations must be lattice centrings: 8 translations along c would
// let a small file claim a cell 8 times its records; a 2 x 2 x 2 lattice
// has more points than any centred cell. The F-centred cell is one.
TEST(DensityGridReader, PureTranslationsMustBeLatticeCentrings) {
  // A null problem means the file must be accepted; otherwise the reader must refuse it and its
  // message must contain the given text.
  struct Case {
    const char* name;
    std::vector<std::array<double, 3>> translations;
    const char* problem;  // null: accepted
  };
  // Each eighth along c is 3 of the 24 grid divisions, so every translation lands exactly on the
  // grid and the only grounds for refusal are the lattice rules.
  const Case cases[] = {
      {"eighths along c",
       {{0, 0, 0},
        {0, 0, 0.125},
        {0, 0, 0.25},
        {0, 0, 0.375},
        {0, 0, 0.5},
        {0, 0, 0.625},
        {0, 0, 0.75},
        {0, 0, 0.875}},
       "is no lattice centring"},
      {"halves along every axis",
       {{0, 0, 0},
        {0.5, 0, 0},
        {0, 0.5, 0},
        {0, 0, 0.5},
        {0.5, 0.5, 0},
        {0.5, 0, 0.5},
        {0, 0.5, 0.5},
        {0.5, 0.5, 0.5}},
       "8 lattice translations; no centred lattice has more than 4"},
      {"F centring", {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}}, nullptr},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FractionalOperation> ops;
    for (const std::array<double, 3>& t : c.translations)
      ops.push_back({{1, 0, 0, 0, 1, 0, 0, 0, 1}, {t[0], t[1], t[2]}});
    const std::string path = dir.File("translations.pgrid");
    WriteGridFile(path, SmallGrid(), ops);
    DensityGridFile file;
    std::string problem;
    // The reader must succeed exactly when no problem text is expected.
    EXPECT_EQ(ReadDensityGridFile(path, file, problem), c.problem == nullptr) << problem;
    if (c.problem != nullptr) {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

// A grid is refused before its values are read when its analysis would not
// fit in the memory the machine (here a limit of the process) allows.
TEST(DensityGridReader, RefusesAGridBeyondTheMemory) {
  TempDir dir;
  const std::string path = dir.File("result.pgrid");
  WriteGridFile(path, SmallGrid(), MonoclinicOperations());
  // Estimated memory for the 13824-voxel grid, using DensityAnalysisBytesPerVoxel with argument 1.
  const double needed = 24.0 * 24.0 * 24.0 * DensityAnalysisBytesPerVoxel(1);
  // One limit is ten times the estimate and must be accepted; the other is half of it and must be
  // refused.
  for (const double limit : {10.0 * needed, 0.5 * needed}) {
    SCOPED_TRACE(limit);
    LimitAvailableMemory(limit);
    DensityGridFile file;
    std::string problem;
    const bool read = ReadDensityGridFile(path, file, problem);
    // The call with 0.0 comes straight after the read and before any check.
    LimitAvailableMemory(0.0);
    EXPECT_EQ(read, limit > needed) << problem;
    if (!read) {
      EXPECT_NE(problem.find("the analysis of its grid needs about"), std::string::npos) << problem;
    }
  }
}

// Every output name is built from the stem of the input, "result", in the same folder:
// _analysis.txt, _maxima.csv, _basins.csv and _bcp.csv.
TEST(DensityFileAnalysis, WritesTheReportAndTablesBesideTheFile) {
  TempDir dir;
  WriteGridFile(dir.File("result.pgrid"), SmallGrid(), MonoclinicOperations());
  const oska_test::ProgramResult run = RunOska("result.pgrid", dir.path(), "");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::string report = ReadTextFile(dir.File("result_analysis.txt"));
  EXPECT_NE(report.find("Tang, E. Sanville, G. Henkelman"), std::string::npos);
  EXPECT_NE(report.find("relative difference"), std::string::npos);
  const std::string maxima = ReadTextFile(dir.File("result_maxima.csv"));
  EXPECT_EQ(LineOf(maxima, 0), "label,x,y,z,height [e/A^3],multiplicity,nearest_atom,distance [A]");
  // Three newlines: the header, then one row for B and one for A.
  EXPECT_EQ(LineCount(maxima), 3);  // B and A
  EXPECT_EQ(LineOf(maxima, 1).substr(0, 3), "M1,");
  EXPECT_EQ(LineOf(ReadTextFile(dir.File("result_basins.csv")), 0),
            "label,content [e],volume [A^3],charge [e],kind");
  EXPECT_EQ(LineOf(ReadTextFile(dir.File("result_bcp.csv")), 0),
            "from,to,x,y,z,density [e/A^3],density_grid_error [e/A^3],laplacian [e/A^5],"
            "laplacian_grid_error [e/A^5],l1 [e/A^5],l2 [e/A^5],l3 [e/A^5]");
  // A one-channel positive density writes no tables for a negative channel.
  EXPECT_FALSE(FileExists(dir.File("result_negative_maxima.csv")));
}

// The report and tables of an analysis replace the earlier ones together:
// one that cannot be written (a folder in its place) keeps all of the
// earlier analysis, never a report of one density beside tables of another.
TEST(DensityFileAnalysis, ATableThatCannotBeWrittenKeepsTheEarlierAnalysisWhole) {
  TempDir dir;
  WriteGridFile(dir.File("result.pgrid"), SmallGrid(24), MonoclinicOperations());
  ASSERT_EQ(RunOska("result.pgrid", dir.path(), "").exitStatus, 0);
  const std::string report = ReadTextFile(dir.File("result_analysis.txt"));
  const std::string maxima = ReadTextFile(dir.File("result_maxima.csv"));
  // result_bcp.csv is replaced by a folder of the same name, so the next run cannot write that
  // table.
  ASSERT_EQ(unlink(dir.File("result_bcp.csv").c_str()), 0);
  ASSERT_EQ(mkdir(dir.File("result_bcp.csv").c_str(), 0700), 0);
  // A 20-division grid, so a successful run would produce different files from the 24-division
  // one.
  WriteGridFile(dir.File("result.pgrid"), SmallGrid(20), MonoclinicOperations());
  const oska_test::ProgramResult run = RunOska("result.pgrid", dir.path(), "");
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("The earlier result files were kept"), std::string::npos) << run.output;
  // Even though the report and maxima table could have been written, both must still hold the
  // first run's content byte for byte.
  EXPECT_EQ(ReadTextFile(dir.File("result_analysis.txt")), report);
  EXPECT_EQ(ReadTextFile(dir.File("result_maxima.csv")), maxima);
  // The later grid gives another report: the check above could tell.
  ASSERT_EQ(rmdir(dir.File("result_bcp.csv").c_str()), 0);
  ASSERT_EQ(RunOska("result.pgrid", dir.path(), "").exitStatus, 0);
  EXPECT_NE(ReadTextFile(dir.File("result_analysis.txt")), report);
}

TEST(DensityFileAnalysis, DamagedFileEndsWithAMessageAndStatusOne) {
  TempDir dir;
  WriteGridFile(dir.File("result.pgrid"), SmallGrid(), MonoclinicOperations());
  std::vector<char> bytes = ReadBytes(dir.File("result.pgrid"));
  // Cutting the file in half ends it inside the voxel records.
  bytes.resize(bytes.size() / 2);
  WriteBytes(dir.File("result.pgrid"), bytes);
  const oska_test::ProgramResult run = RunOska("result.pgrid", dir.path(), "");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find("The density file cannot be analysed: the file ends before its last voxel record"),
            std::string::npos)
      << run.output;
  // A failed read must not leave a report behind.
  EXPECT_FALSE(FileExists(dir.File("result_analysis.txt")));
}

TEST(DensityFileAnalysis, BothChannelsOfANeutronDensity) {
  TempDir dir;
  const DensityGrid positive = SmallGrid();
  // The negative channel: atom C alone, as negative scattering lengths.
  const int n[3] = {24, 24, 24};
  const std::vector<GaussianAtom> negativeAtoms =
      ExpandAtoms({{"C", {0.0, 0.3, 0.5}, 3.7}}, MonoclinicOperations());
  DensityGrid negative = ProcrystalGrid(kCell, n, negativeAtoms, MonoclinicOperations());
  // The C channel is negated so its values are all negative.
  for (float& v : negative.values) v = -v;
  // The negated values go in as the file's second channel alongside the positive grid.
  WriteGridFile(dir.File("neutron.pgrid"), positive, MonoclinicOperations(), &negative.values);
  const oska_test::ProgramResult run = RunOska("neutron.pgrid", dir.path(), "");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::string maxima = ReadTextFile(dir.File("neutron_negative_maxima.csv"));
  ASSERT_EQ(LineCount(maxima), 2);  // one unique site on the 2-fold axis
  std::istringstream row(LineOf(maxima, 1));
  std::string field;
  // After five fields have been read, field holds the fifth column: the height.
  for (int k = 0; k < 5; ++k) std::getline(row, field, ',');
  EXPECT_LT(std::stod(field), 0.0);  // the height keeps the channel's sign
  const std::string basins = ReadTextFile(dir.File("neutron_negative_basins.csv"));
  // A neutron density's contents are scattering lengths.
  EXPECT_EQ(LineOf(basins, 0), "label,content [fm],volume [A^3],charge [e],kind");
  EXPECT_EQ(LineOf(maxima, 0), "label,x,y,z,height [fm/A^3],multiplicity,nearest_atom,distance [A]");
  std::istringstream basin(LineOf(basins, 1));
  // The second getline leaves field at the content column.
  std::getline(basin, field, ',');
  std::getline(basin, field, ',');
  // C's content, 3.7, comes back negative because the channel is negative.
  EXPECT_NEAR(std::stod(field), -3.7, 0.05);
  // The positive channel still writes its own table: a header plus rows for B and A.
  EXPECT_EQ(LineCount(ReadTextFile(dir.File("neutron_maxima.csv"))), 3);
  const std::string report = ReadTextFile(dir.File("neutron_analysis.txt"));
  EXPECT_NE(report.find("Channel: negative"), std::string::npos);
  EXPECT_NE(report.find("fm/A^3"), std::string::npos);
}

TEST(DensityFileAnalysis, NegativeChannelSaddlesAreThreePlusOnePointsOfTheSignedDensity) {
  TempDir dir;
  const int n[3] = {24, 24, 24};
  // Two negative atoms 1.5 A apart: the saddle of the magnitude between them.
  const std::vector<GaussianAtom> negativeAtoms =
      ExpandAtoms({{"C", {0.0, 0.3, 0.5}, 3.7}, {"D", {0.2, 0.3, 0.5}, 2.5}}, MonoclinicOperations());
  // C and D lie 0.2 apart in x on the same y and z, which along a is 0.2 * 7 = 1.4 A.
  DensityGrid negative = ProcrystalGrid(kCell, n, negativeAtoms, MonoclinicOperations());
  for (float& v : negative.values) v = -v;
  WriteGridFile(dir.File("neutron.pgrid"), SmallGrid(), MonoclinicOperations(), &negative.values);
  const oska_test::ProgramResult run = RunOska("neutron.pgrid", dir.path(), "");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::string bonds = ReadTextFile(dir.File("neutron_negative_bcp.csv"));
  ASSERT_GE(LineCount(bonds), 2) << bonds;
  // Data rows run from 1 to LineCount - 1, since LineCount also counts the header's newline.
  for (int k = 1; k < LineCount(bonds); ++k) {
    std::istringstream row(LineOf(bonds, k));
    std::vector<double> fields;
    std::string field;
    for (int column = 0; std::getline(row, field, ','); ++column)
      if (column >= 5 && !field.empty()) fields.push_back(std::stod(field));
    ASSERT_GE(fields.size(), 3u);
    const double l1 = fields[fields.size() - 3], l2 = fields[fields.size() - 2], l3 = fields.back();
    EXPECT_LT(fields[0], 0.0);  // the density keeps the channel's sign
    // (3,+1) of the signed density: one negative curvature, then two positive, in order.
    EXPECT_LT(l1, 0.0);
    EXPECT_GT(l2, 0.0);
    // The curvatures are listed in ascending order.
    EXPECT_LE(l2, l3);
  }
  const std::string report = ReadTextFile(dir.File("neutron_analysis.txt"));
  EXPECT_NE(report.find("(3,+1) points of the signed density"), std::string::npos) << report;
  // The report must state that there is no noise level for this density.
  EXPECT_NE(report.find("Noise level: none"), std::string::npos);
}

// Calls the analysis directly, without running the program, on an absolute threshold of 1e9 that
// lies above every value.
TEST(DensityFileAnalysis, ThresholdAboveEveryValueGivesEmptyTablesAndANote) {
  TempDir dir;
  DensityGrid grid = SmallGrid();
  AnalysisSummary summary;
  summary.source = dir.File("high.pgrid");
  summary.grid = &grid;
  summary.unit = "e/A^3";
  summary.contentUnit = "electrons";
  summary.options.thresholdRelative = false;
  summary.options.threshold = 1e9;
  ASSERT_TRUE(AnalyseChannels({{"positive", "", "density", &grid, 1.0}}, summary.source, summary));
  // Only the header remains: no maximum reaches the threshold.
  EXPECT_EQ(LineCount(ReadTextFile(dir.File("high_maxima.csv"))), 1);
  const std::string basins = ReadTextFile(dir.File("high_basins.csv"));
  ASSERT_EQ(LineCount(basins), 2);
  // The basins table keeps a single row, labelled "other".
  EXPECT_EQ(LineOf(basins, 1).substr(0, 6), "other,");
  const std::string report = ReadTextFile(dir.File("high_analysis.txt"));
  EXPECT_NE(report.find("No maximum reaches the threshold"), std::string::npos);
}

// Fields of a CSV text as RFC 4180 reads them (quoted fields with doubled
// quotes, commas inside quotes), row by row.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  // Starts with one row holding one empty field. A comma opens a new field, a newline outside
  // quotes opens a new row, and a doubled quote inside quotes adds one quote. For example,
  // "a,""b""" becomes the single field a,"b". A quote in the middle of an unquoted field also
  // switches quoting on.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (quoted) {
      if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') {
        rows.back().back() += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\n') {
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  // A text that ends in '\n' leaves an empty last row, and that row is dropped.
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

// The model of the fixture: atoms A (as O) and B (as Si) of kAtoms in the
// cell given, with labels that need quoting in a CSV file.
std::string ModelCif(const double cell[6]) {
  // The cell is taken from the argument so a mismatched model can be built. The labels contain a
  // comma and double quotes: 'O,1"a' for A and 'Si "2"' for B, at A's and B's coordinates.
  std::ostringstream cif;
  cif << "data_model\n_cell_length_a " << cell[0] << "\n_cell_length_b " << cell[1] << "\n_cell_length_c "
      << cell[2] << "\n_cell_angle_alpha " << cell[3] << "\n_cell_angle_beta " << cell[4] << "\n_cell_angle_gamma "
      << cell[5]
      << "\nloop_\n_symmetry_equiv_pos_as_xyz\n'x,y,z'\n'-x,y,-z'\n'-x,-y,-z'\n'x,-y,z'\n"
         "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
         "_atom_site_fract_z\n'O,1\"a' O 0.21 0.17 0.31\n'Si \"2\"' Si 0.5 0.5 0.5\n";
  return cif.str();
}

// `oska result.pgrid model.cif` in the folder.
oska_test::ProgramResult RunWithModel(const TempDir& dir) {
  // exec makes the child the program itself. Standard input comes from /dev/null, output and
  // errors both go to out.txt in the folder, and the wait lasts up to 60 seconds.
  const int child = oska_test::StartShellCommand(
      "exec " + oska_test::QuotedOskaBinary() + " result.pgrid model.cif < /dev/null > out.txt 2>&1", dir.path());
  oska_test::ProgramResult result;
  result.exitStatus = oska_test::WaitForExit(child, 60.0);
  result.output = ReadTextFile(dir.File("out.txt"));
  return result;
}

// A model names the maxima only when it is a model of the density's cell;
// labels with commas and quotes stay one CSV field each.
TEST(DensityFileAnalysis, AModelOfAnotherCellIsRefusedAndLabelsAreQuoted) {
  struct Case {
    const char* name;
    double scale;  // of the model's cell lengths
    int status;
  };
  // A 0.5 % change in the lengths is accepted and 17 % is refused. Only the refused case must exit
  // with status 1.
  const Case cases[] = {{"same cell", 1.0, 0}, {"cell 0.5 % longer", 1.005, 0}, {"cell 17 % larger", 1.17, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteGridFile(dir.File("result.pgrid"), SmallGrid(), MonoclinicOperations());
    double cell[6];
    // Only the three lengths are scaled; the angles stay as they are.
    for (int k = 0; k < 6; ++k) cell[k] = k < 3 ? kCell[k] * c.scale : kCell[k];
    oska_test::WriteTextFile(dir.File("model.cif"), ModelCif(cell));
    const oska_test::ProgramResult run = RunWithModel(dir);
    ASSERT_EQ(run.exitStatus, c.status) << run.output;
    if (c.status != 0) {
      // The message prints the scaled cell: 7, 8 and 9 times 1.17 give 8.19, 9.36 and 10.53.
      EXPECT_NE(run.output.find("cannot be used: its cell (8.19 9.36 10.53 90 100 90) is not the density's"),
                std::string::npos)
          << run.output;
      // A refused model must leave no maxima table.
      EXPECT_FALSE(FileExists(dir.File("result_maxima.csv")));
      continue;
    }
    const auto maxima = ReadCsv(ReadTextFile(dir.File("result_maxima.csv")));
    ASSERT_EQ(maxima.size(), 3u);
    // Every row must have as many fields as the header. A label split at its comma would add one.
    for (const auto& row : maxima) EXPECT_EQ(row.size(), maxima[0].size());
    // Row 1 is B, as the higher maximum, named by its quoted label with the quotes kept inside.
    EXPECT_EQ(maxima[1][0], "Si \"2\"");
    EXPECT_EQ(maxima[2][0], "O,1\"a");
    const auto basins = ReadCsv(ReadTextFile(dir.File("result_basins.csv")));
    for (const auto& row : basins) EXPECT_EQ(row.size(), basins[0].size());
    const auto bonds = ReadCsv(ReadTextFile(dir.File("result_bcp.csv")));
    ASSERT_GE(bonds.size(), 2u);
    for (const auto& row : bonds) EXPECT_EQ(row.size(), bonds[0].size());
  }
}

// A one-channel file without a positive value is the negative channel of a
// neutron density written alone: analysed by its magnitude, said so, and
// its basins hold the (negative) content of the atoms.
TEST(DensityFileAnalysis, AOneChannelNegativeFileIsAnalysedByMagnitude) {
  TempDir dir;
  DensityGrid grid = SmallGrid();
  // Every value is negated, so the file has no positive value at all.
  for (float& v : grid.values) v = -v;
  WriteGridFile(dir.File("negative.pgrid"), grid, MonoclinicOperations());
  const oska_test::ProgramResult run = RunOska("negative.pgrid", dir.path(), "");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("only negative values"), std::string::npos) << run.output;
  // Only the negative channel's tables are written, with "_negative" added after the stem.
  EXPECT_FALSE(FileExists(dir.File("negative_maxima.csv")));
  const auto maxima = ReadCsv(ReadTextFile(dir.File("negative_negative_maxima.csv")));
  ASSERT_EQ(maxima.size(), 3u);  // B and A
  // Column 4 is the height, and it keeps the negative sign.
  EXPECT_LT(std::stod(maxima[1][4]), 0.0);
  const auto basins = ReadCsv(ReadTextFile(dir.File("negative_negative_basins.csv")));
  // B's content of 14 comes back as -14, within 0.3.
  EXPECT_NEAR(std::stod(basins[1][1]), -14.0, 0.3);
  const std::string report = ReadTextFile(dir.File("negative_analysis.txt"));
  EXPECT_NE(report.find("fm/A^3"), std::string::npos);
  EXPECT_NE(report.find("analysed by its magnitude"), std::string::npos);
}

}  // namespace
