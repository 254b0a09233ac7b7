// The analysis at the end of a MEM run (keyword analysis): the silicon
// example with the structure model of its prior naming the atoms, a line
// profile along the Si-Si bond and a section, written beside the run's
// other result files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

using oska_test::CsvRows;
using oska_test::FileExists;
using oska_test::ReadTextFile;
using oska_test::RunOska;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

TEST(RunAnalysis, SiliconExampleWithModelLineAndSection) {
  TempDir dir;
  for (const char* name : {"si.mem", "si_model.cif"})
    WriteTextFile(dir.File(name), ReadTextFile(std::string(OSKA_SOURCE_DIR) + "/examples/si/" + name));
  WriteTextFile(dir.File("si.oska"),
                "data si.mem\nprior_model si_model.cif\nanalysis on\nanalysis_threshold 5%\n"
                "analysis_line 0.125 0.125 0.125 -0.125 -0.125 -0.125 41\n"
                "analysis_section 0 0 0 1 1 0 0 0 1 41\n");
  const oska_test::ProgramResult run = RunOska("si.oska", dir.path(), "");
  ASSERT_EQ(run.exitStatus, 0) << run.output;

  const auto maxima = CsvRows(ReadTextFile(dir.File("si_maxima.csv")));
  ASSERT_EQ(maxima.size(), 2u);
  EXPECT_EQ(maxima[1][0], "Si");
  EXPECT_EQ(maxima[1][5], "8");
  const auto basins = CsvRows(ReadTextFile(dir.File("si_basins.csv")));
  ASSERT_EQ(basins.size(), 2u);
  ASSERT_EQ(basins[1].size(), 5u);
  EXPECT_NEAR(std::stod(basins[1][1]), 14.0, 0.1);  // 112 electrons in 8 atoms
  EXPECT_NEAR(std::stod(basins[1][3]), 14.0 - std::stod(basins[1][1]), 1e-3);

  // Clean numbers: a charge that rounds to zero has no sign, a position on
  // the cell's edge prints as 0 (the bond point lies on x = 0 of its cell).
  EXPECT_NE(basins[1][3], "-0.0000");
  const auto bonds = CsvRows(ReadTextFile(dir.File("si_bcp.csv")));
  for (const auto* table : {&maxima, &bonds})
    for (size_t row = 1; row < table->size(); ++row)
      for (size_t column = 2; column < 5; ++column) {
        const std::string& field = (*table)[row][column - (table == &maxima ? 1 : 0)];
        EXPECT_TRUE(std::stod(field) >= 0.0 && std::stod(field) < 1.0 && field != "-0.000000") << field;
      }
  // The bond's critical point is the lowest point of the profile, at its middle.
  ASSERT_EQ(bonds.size(), 2u);
  const double bcp = std::stod(bonds[1][5]);
  const auto line = CsvRows(ReadTextFile(dir.File("si_line_1.csv")));
  ASSERT_EQ(line.size(), 42u);
  EXPECT_EQ(line[0].back(), "density [e/A^3]");
  double lowest = 1e300;
  size_t where = 0;
  for (size_t k = 1; k < line.size(); ++k)
    if (std::stod(line[k][4]) < lowest) lowest = std::stod(line[where = k][4]);
  EXPECT_EQ(where, 21u);
  EXPECT_NEAR(lowest, bcp, 1e-3 * bcp);
  EXPECT_NEAR(std::stod(line.back()[3]), 2.3516, 1e-3);

  // The (1 -1 0) plane through the origin: 41 points along the face diagonal.
  const auto section = CsvRows(ReadTextFile(dir.File("si_section_1.csv")));
  ASSERT_GT(section.size(), 1u);
  int columns = 0, rows = 0;
  for (size_t k = 1; k < section.size(); ++k) {
    columns = std::max(columns, std::stoi(section[k][0]) + 1);
    rows = std::max(rows, std::stoi(section[k][1]) + 1);
  }
  EXPECT_EQ(columns, 41);
  EXPECT_EQ(static_cast<size_t>(columns * rows), section.size() - 1);
  const std::string report = ReadTextFile(dir.File("si_analysis.txt"));
  EXPECT_NE(report.find("si_model.cif"), std::string::npos);
  EXPECT_NE(report.find("Written: si_section_1.csv"), std::string::npos);
  // The report defines what the profile files sample and says that the
  // basins' edges converged.
  EXPECT_NE(report.find("Line 1:    41 points evenly from (0.125, 0.125, 0.125) to (-0.125, -0.125, -0.125)"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Section 1: the plane through (0, 0, 0), (1, 1, 0), (0, 0, 1)"), std::string::npos);
  EXPECT_NE(report.find("(converged: the last pass moved no voxel)"), std::string::npos);
  // Without members the noise level comes from the fit's residuals.
  EXPECT_NE(report.find("x the rms difference density of the fit's residuals"), std::string::npos);
}

// The charges of silicon add up to zero when every basin belongs to an atom
// (the model as the prior); from a flat prior the density keeps maxima off
// the atoms, whose basins the charges leave out, and the report says so.
struct ChargeCase {
  const char* name;
  const char* modelLine;
  bool warned;
};

class SiliconCharges : public ::testing::TestWithParam<ChargeCase> {};

TEST_P(SiliconCharges, SumIsStatedWithWhatTheBasinsOfNoAtomHold) {
  const ChargeCase& c = GetParam();
  TempDir dir;
  for (const char* name : {"si.mem", "si_model.cif"})
    WriteTextFile(dir.File(name), ReadTextFile(std::string(OSKA_SOURCE_DIR) + "/examples/si/" + name));
  WriteTextFile(dir.File("si.oska"),
                std::string("data si.mem\nanalysis on\nanalysis_threshold 5%\n") + c.modelLine + " si_model.cif\n");
  const oska_test::ProgramResult run = RunOska("si.oska", dir.path(), "");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const auto basins = CsvRows(ReadTextFile(dir.File("si_basins.csv")));
  ASSERT_GE(basins.size(), 2u);
  EXPECT_EQ(basins[0].back(), "kind");
  EXPECT_EQ(basins[1].back(), "atom");
  double charges = 0.0, other = 0.0;
  for (size_t k = 1; k < basins.size(); ++k) {
    if (basins[k].back() == "other") other = std::stod(basins[k][1]);
    if (basins[k].back() == "atom") charges += 8 * std::stod(basins[k][3]);  // 8 Si in the cell
  }
  EXPECT_EQ(other > 0.01 * 112.0, c.warned);
  // The charges leave out exactly what no atom holds.
  EXPECT_NEAR(charges, other, 0.01);
  const std::string report = ReadTextFile(dir.File("si_analysis.txt"));
  char sum[64];
  std::snprintf(sum, sizeof sum, "the charges sum to %.4f e", other);
  EXPECT_NE(report.find(sum), std::string::npos) << report;
  EXPECT_EQ(report.find("Warning: basins assigned to no atom") != std::string::npos, c.warned) << report;
  EXPECT_EQ(run.output.find("Warning: basins assigned to no atom") != std::string::npos, c.warned);
}

INSTANTIATE_TEST_SUITE_P(Priors, SiliconCharges,
                         ::testing::Values(ChargeCase{"ModelPrior", "prior_model", false},
                                           ChargeCase{"FlatPrior", "analysis_model", true}),
                         [](const ::testing::TestParamInfo<ChargeCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(RunAnalysis, OffByDefault) {
  TempDir dir;
  WriteTextFile(dir.File("si.mem"), ReadTextFile(std::string(OSKA_SOURCE_DIR) + "/examples/si/si.mem"));
  WriteTextFile(dir.File("si.oska"), "data si.mem\nmax_cycles 3\n");
  const oska_test::ProgramResult run = RunOska("si.oska", dir.path(), "");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(FileExists(dir.File("si.pgrid")));
  EXPECT_FALSE(FileExists(dir.File("si_analysis.txt")));
}

}  // namespace
