// The analysis of .pgrid files: the reader's expansion over the cell, its
// refusals of damaged files, and `oska NAME.pgrid` with the files it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>

#include "AnalysisFixtures.h"
#include "analysis/DensityAnalysis.h"
#include "analysis/DensityGridReader.h"
#include "support/TestSupport.h"

using namespace analysis_test;
using oska_test::FileExists;
using oska_test::ReadTextFile;
using oska_test::RunOska;
using oska_test::TempDir;

namespace {

const double kCell[6] = {7.0, 8.0, 9.0, 90.0, 100.0, 90.0};
const std::vector<GaussianAtom> kAtoms = {{"A", {0.21, 0.17, 0.31}, 8.0}, {"B", {0.5, 0.5, 0.5}, 14.0}};

// Byte offsets of the layout, with a symmetry block of 4 operations.
constexpr size_t kFlagOffset = 100, kValuesOffset = 104, kGridOffset = 112, kNasymOffset = 124;
constexpr size_t kCellOffset = 128, kSymmetryOffset = 152, kOperationsOffset = 164;
constexpr size_t kRecordsOffset = kOperationsOffset + 4 * 48 + 12;

DensityGrid SmallGrid(int n = 24) {
  const int grid[3] = {n, n, n};
  return ProcrystalGrid(kCell, grid, ExpandAtoms(kAtoms, MonoclinicOperations()), MonoclinicOperations());
}

void PutInt(std::vector<char>& bytes, size_t offset, std::int32_t value) { std::memcpy(&bytes[offset], &value, 4); }
void PutFloat(std::vector<char>& bytes, size_t offset, float value) { std::memcpy(&bytes[offset], &value, 4); }

std::string LineOf(const std::string& text, int number) {
  std::istringstream in(text);
  std::string line;
  for (int k = 0; k <= number && std::getline(in, line); ++k) {
  }
  return line;
}

int LineCount(const std::string& text) {
  int count = 0;
  for (char c : text) count += c == '\n';
  return count;
}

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
    EXPECT_NEAR(file.first.geometry.cell[4], 100.0, 1e-5);
  }
}

struct Damage {
  const char* name;
  std::function<void(std::vector<char>&)> apply;
};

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
         for (int k = 3; k < 6; ++k) PutFloat(b, kCellOffset + 4 * k, 120.0f);
       }},
      {"NaN cell edge", [nan](std::vector<char>& b) { PutFloat(b, kCellOffset + 4, nan); }},
      {"NaN density", [nan](std::vector<char>& b) { PutFloat(b, kRecordsOffset + 4, nan); }},
      {"infinite density", [inf](std::vector<char>& b) { PutFloat(b, b.size() - 4, -inf); }},
      {"index outside the grid", [](std::vector<char>& b) { PutInt(b, kRecordsOffset + 8, 25 * 25 * 25); }},
      {"negative index", [](std::vector<char>& b) { PutInt(b, kRecordsOffset + 8, -5); }},
      {"records leave a voxel out", [](std::vector<char>& b) { PutInt(b, kRecordsOffset + 8, 0); }},
  };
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
  PutInt(bytes, kOperationsOffset + 48 + 40, 12);
  WriteBytes(path, bytes);
  DensityGridFile file;
  std::string problem;
  EXPECT_FALSE(ReadDensityGridFile(path, file, problem));
  EXPECT_NE(problem.find("the symmetry operations are not a group (the product of operations "), std::string::npos)
      << problem;
}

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
  EXPECT_EQ(LineCount(maxima), 3);  // B and A
  EXPECT_EQ(LineOf(maxima, 1).substr(0, 3), "M1,");
  EXPECT_EQ(LineOf(ReadTextFile(dir.File("result_basins.csv")), 0),
            "label,content [e],volume [A^3],charge [e],kind");
  EXPECT_EQ(LineOf(ReadTextFile(dir.File("result_bcp.csv")), 0),
            "from,to,x,y,z,density [e/A^3],density_grid_error [e/A^3],laplacian [e/A^5],"
            "laplacian_grid_error [e/A^5],l1 [e/A^5],l2 [e/A^5],l3 [e/A^5]");
  EXPECT_FALSE(FileExists(dir.File("result_negative_maxima.csv")));
}

TEST(DensityFileAnalysis, DamagedFileEndsWithAMessageAndStatusOne) {
  TempDir dir;
  WriteGridFile(dir.File("result.pgrid"), SmallGrid(), MonoclinicOperations());
  std::vector<char> bytes = ReadBytes(dir.File("result.pgrid"));
  bytes.resize(bytes.size() / 2);
  WriteBytes(dir.File("result.pgrid"), bytes);
  const oska_test::ProgramResult run = RunOska("result.pgrid", dir.path(), "");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find("The density file cannot be analysed: the file ends before its last voxel record"),
            std::string::npos)
      << run.output;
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
  for (float& v : negative.values) v = -v;
  WriteGridFile(dir.File("neutron.pgrid"), positive, MonoclinicOperations(), &negative.values);
  const oska_test::ProgramResult run = RunOska("neutron.pgrid", dir.path(), "");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::string maxima = ReadTextFile(dir.File("neutron_negative_maxima.csv"));
  ASSERT_EQ(LineCount(maxima), 2);  // one unique site on the 2-fold axis
  std::istringstream row(LineOf(maxima, 1));
  std::string field;
  for (int k = 0; k < 5; ++k) std::getline(row, field, ',');
  EXPECT_LT(std::stod(field), 0.0);  // the height keeps the channel's sign
  const std::string basins = ReadTextFile(dir.File("neutron_negative_basins.csv"));
  // A neutron density's contents are scattering lengths.
  EXPECT_EQ(LineOf(basins, 0), "label,content [fm],volume [A^3],charge [e],kind");
  EXPECT_EQ(LineOf(maxima, 0), "label,x,y,z,height [fm/A^3],multiplicity,nearest_atom,distance [A]");
  std::istringstream basin(LineOf(basins, 1));
  std::getline(basin, field, ',');
  std::getline(basin, field, ',');
  EXPECT_NEAR(std::stod(field), -3.7, 0.05);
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
  DensityGrid negative = ProcrystalGrid(kCell, n, negativeAtoms, MonoclinicOperations());
  for (float& v : negative.values) v = -v;
  WriteGridFile(dir.File("neutron.pgrid"), SmallGrid(), MonoclinicOperations(), &negative.values);
  const oska_test::ProgramResult run = RunOska("neutron.pgrid", dir.path(), "");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::string bonds = ReadTextFile(dir.File("neutron_negative_bcp.csv"));
  ASSERT_GE(LineCount(bonds), 2) << bonds;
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
    EXPECT_LE(l2, l3);
  }
  const std::string report = ReadTextFile(dir.File("neutron_analysis.txt"));
  EXPECT_NE(report.find("(3,+1) points of the signed density"), std::string::npos) << report;
  EXPECT_NE(report.find("Noise level: none"), std::string::npos);
}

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
  EXPECT_EQ(LineCount(ReadTextFile(dir.File("high_maxima.csv"))), 1);
  const std::string basins = ReadTextFile(dir.File("high_basins.csv"));
  ASSERT_EQ(LineCount(basins), 2);
  EXPECT_EQ(LineOf(basins, 1).substr(0, 6), "other,");
  const std::string report = ReadTextFile(dir.File("high_analysis.txt"));
  EXPECT_NE(report.find("No maximum reaches the threshold"), std::string::npos);
}

}  // namespace
