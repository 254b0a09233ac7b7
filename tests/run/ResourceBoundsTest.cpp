// Sizes that come from a file or a setting never decide on their own what
// the program allocates: a grid that cannot fit is refused by name.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

using oska_test::RunOska;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

std::string P1MemFile(const std::string& grid) {
  return "#\nGrid test\n5 5 5 90 90 90\nP 1\n1 1 " + grid + "\n10 0\n2\n1 0 0 2 0 0.1\n0 1 0 2 0 0.1\n0\n0\n";
}

}  // namespace

TEST(ResourceBounds, GridThatCannotFitInMemoryIsRefusedByItsSize) {
  TempDir dir;
  WriteTextFile(dir.File("big.mem"), P1MemFile("4000 4000 4000"));
  WriteTextFile(dir.File("big.oska"), "#OSKA_FORMAT_VER 1.0\nperform MEM(F)\ndata big.mem\nmax_cycles 1\n");
  const auto result = RunOska(dir.File("big.oska"), dir.path());
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_NE(result.output.find("The grid 4000 x 4000 x 4000 needs 2.82e+04 GB of memory; this machine allows "),
            std::string::npos)
      << result.output;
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
