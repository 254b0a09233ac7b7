// The analysis at the end of a MEM run (keyword analysis): the silicon
// example with the structure model of its prior naming the atoms, a line
// profile along the Si-Si bond and a section, written beside the run's
// other result files.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

using oska_test::FileExists;
using oska_test::ReadTextFile;
using oska_test::RunOska;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    std::string field;
    while (std::getline(row, field, ',')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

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
  ASSERT_EQ(basins[1].size(), 4u);
  EXPECT_NEAR(std::stod(basins[1][1]), 14.0, 0.1);  // 112 electrons in 8 atoms
  EXPECT_NEAR(std::stod(basins[1][3]), 14.0 - std::stod(basins[1][1]), 1e-3);

  // The bond's critical point is the lowest point of the profile, at its middle.
  const auto bonds = CsvRows(ReadTextFile(dir.File("si_bcp.csv")));
  ASSERT_EQ(bonds.size(), 2u);
  const double bcp = std::stod(bonds[1][5]);
  const auto line = CsvRows(ReadTextFile(dir.File("si_line_1.csv")));
  ASSERT_EQ(line.size(), 42u);
  EXPECT_EQ(line[0].back(), "density");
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
}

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
