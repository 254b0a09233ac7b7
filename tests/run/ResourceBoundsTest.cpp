// Sizes that come from a file or a setting never decide on their own what
// the program allocates: a grid that cannot fit is refused by name.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

using oska_test::ReadTextFile;
using oska_test::RunOska;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

std::string P1MemFile(const std::string& grid) {
  return "#\nGrid test\n5 5 5 90 90 90\nP 1\n1 1 " + grid + "\n10 0\n2\n1 0 0 2 0 0.1\n0 1 0 2 0 0.1\n0\n0\n";
}

// Intensities: reading them generates the grid's own reflections, as many as
// its voxels, so the size must be refused before the reading ends.
std::string P21cMepFile(const std::string& grid) {
  return "Grid test\n5.1454 5.2075 5.3107 90 99.23 90\nP 1 21/c 1\n14 1 " + grid +
         "\nZr 4, O 8\n2\n1 0 0 583.4 0.0 16.9\n0 1 1 1620.7 0.0 24.4\n0\n0\n";
}

struct GridCase {
  const char* name;
  const char* dataFile;
  std::string contents;
  const char* perform;
  const char* message;
};

class GridThatCannotFit : public ::testing::TestWithParam<GridCase> {};

}  // namespace

TEST_P(GridThatCannotFit, IsRefusedByItsSize) {
  const GridCase& c = GetParam();
  TempDir dir;
  WriteTextFile(dir.File(c.dataFile), c.contents);
  WriteTextFile(dir.File("big.oska"), std::string("#OSKA_FORMAT_VER 1.0\nperform ") + c.perform + "\ndata " +
                                          c.dataFile + "\nmax_cycles 1\n");
  const auto result = RunOska(dir.File("big.oska"), dir.path());
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    ResourceBounds, GridThatCannotFit,
    ::testing::Values(GridCase{"Amplitudes", "big.mem", P1MemFile("4000 4000 4000"), "MEM(F)",
                               "The grid 4000 x 4000 x 4000 needs 2.82e+04 GB of memory; this machine allows "},
                      // P -1, the Patterson group of P 1: two operators.
                      GridCase{"IntensitiesInAMemFile", "big.mem", P1MemFile("4000 4000 4000"), "MEM(I)",
                               "The grid 4000 x 4000 x 4000 needs 1.54e+04 GB of memory; this machine allows "},
                      // 2/m, the Patterson group: four operators.
                      GridCase{"IntensitiesInAMepFile", "big.mep", P21cMepFile("2000 2000 2000"), "MEM(I)",
                               "The grid 2000 x 2000 x 2000 needs 1.12e+03 GB of memory; this machine allows "}),
    [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

// A fuzz finding: a cell edge of 0.0004 A puts the reflections millions of
// shells of (1/(2d))^2 apart; the report's table of shells asked for 30 GB.
TEST(ResourceBounds, ReportOfATinyCellHoldsOnlyTheOccupiedShells) {
  TempDir dir;
  // Taken in P 1: F d -3 m does not keep this cell's metric and is refused with it.
  std::string contents = ReadTextFile(OSKA_TEST_DATA_DIR "/fuzz/mem/cell_edge_of_0.0004_angstrom.mem");
  const std::size_t groupLine = contents.find("\n227 2 8 8 8\n");
  ASSERT_NE(groupLine, std::string::npos);
  contents.replace(groupLine, 13, "\n1 1 8 8 8\n");
  WriteTextFile(dir.File("tiny.mem"), contents);
  WriteTextFile(dir.File("tiny.oska"),
                "#OSKA_FORMAT_VER 1.0\nperform MEM(F)\ndata tiny.mem\nmax_cycles 2\nresolution 0.5\n");
  const auto result = RunOska(dir.File("tiny.oska"), dir.path());
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  const std::string report = ReadTextFile(dir.File("tiny.out"));
  EXPECT_NE(report.find("N(ref)\n1562500.96593 "), std::string::npos) << report;
  EXPECT_NE(report.find("\n25000015.45481 "), std::string::npos) << report;
}

TEST(MeaninglessValues, AreRefusedBeforeTheAnalysisWithStatusOne) {
  struct Case {
    const char* name;
    std::string totals, reflections, settings;
    const char* message;
  };
  const std::string plain = "2\n1 0 0 2 0 0.1\n0 1 0 2 0 0.1\n";
  const Case cases[] = {
      {"NegativeF000", "-10 0", plain, "", "The total scattering of the positive channel, F(000) = -10,"},
      {"NoF000", "0 0", plain, "", "The data set gives no total scattering F(000)"},
      {"HugeAmplitude", "10 0", "2\n1 0 0 1e200 0 0.1\n0 1 0 2 0 0.1\n", "",
       "The starting densities give agreement values that are not finite"},
      {"TinySigma", "10 0", "2\n1 0 0 2 0 1e-300\n0 1 0 2 0 0.1\n", "",
       "The starting densities give agreement values that are not finite"},
      {"MultiplicityExponent", "10 0", plain, "weight_m 2000\n", "The reflection weights are not finite"},
      {"PowerExponent", "10 0", plain, "weight_d power 1000\n", "The reflection weights are not finite"},
      {"EntropyParameter", "10 0", plain, "js_param -1e308 0 1\n", "The entropy parameters (js_param) a = 1e+308"},
      // The fractions named, not the observed values.
      {"HugeConstraintFraction", "10 0", plain, "weight_cn 1e308 0 0 0 0 0 0 0\n",
       "The fractions of lambda for the generalized constraints (weight_cn) 1e+308 0 0 0 0 0 0 0 must lie"},
      {"NoPositiveConstraintFraction", "10 0", plain, "weight_cn 0 0 0 0 0 0 0 0\n",
       "(weight_cn) 0 0 0 0 0 0 0 0 must lie from 0 to 1000, with at least one positive."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteTextFile(dir.File("x.mem"),
                  "#\nValues\n5 5 5 90 90 90\nP 1\n1 1 8 8 8\n" + c.totals + "\n" + c.reflections + "0\n0\n");
    WriteTextFile(dir.File("x.oska"),
                  "#OSKA_FORMAT_VER 1.0\nperform MEM(F)\ndata x.mem\nmax_cycles 5\n" + c.settings);
    const auto result = RunOska(dir.File("x.oska"), dir.path(), "");
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_FALSE(oska_test::FileExists(dir.File("x.out")));
  }
}
