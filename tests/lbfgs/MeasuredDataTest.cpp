// The default analysis on data of the character of measurements: a real
// refinement file and generated sets with extinction, absorption, an
// underestimated sigma and model phases. Each must converge; data whose
// sigma is too small for any positive density must end with the reason and
// the sigma scale that would fit them, not run on.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/TestSupport.h"

namespace {

using oska_test::ReadTextFile;
using oska_test::RunOska;
using oska_test::TempDir;
using oska_test::WriteTextFile;

void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

int CycleCount(const std::string& report) {
  const size_t at = report.find("Number of cycles = ");
  return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + 19);
}

struct MeasuredSet {
  const char* name;
  const char* folder;  // under tests/data
  const char* data;
  const char* condition;  // condition-file text; the defaults otherwise
};

class MeasuredSets : public ::testing::TestWithParam<MeasuredSet> {};

TEST_P(MeasuredSets, DefaultConvergesWithinItsIterations) {
#if defined(OSKA_SANITIZED_BUILD)
  GTEST_SKIP() << "whole analyses of seconds each: the Release suite runs them";
#endif
  const MeasuredSet& set = GetParam();
  TempDir dir;
  CopyFile(std::string(OSKA_TEST_DATA_DIR) + "/" + set.folder + "/" + set.data, dir.File(set.data));
  const std::string base = std::string(set.data).substr(0, std::string(set.data).rfind('.'));
  WriteTextFile(dir.File("run.oska"), set.condition);
  const oska_test::ProgramResult run = RunOska(dir.File("run.oska"), dir.path(), "");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::string report = ReadTextFile(dir.File(base + ".out"));
  EXPECT_NE(report.find("The constraints have been satisfied."), std::string::npos) << report;
  const int cycles = CycleCount(report);
  EXPECT_GT(cycles, 0);
  EXPECT_LE(cycles, 1500) << report;
  EXPECT_EQ(run.output.find("no progress"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Sets, MeasuredSets,
                         ::testing::Values(MeasuredSet{"csas_real_list3", "real", "csas.fcf",
                                                       "perform MEM(F)\ndata csas.fcf\nresolution 0.1\n"},
                                           MeasuredSet{"biocl_list3", "realistic", "biocl.fcf",
                                                       "perform MEM(F)\ndata biocl.fcf\nresolution 0.1\n"},
                                           MeasuredSet{"ba2pbo4_list6", "realistic", "ba2pbo4.fcf",
                                                       "perform MEM(F)\ndata ba2pbo4.fcf\nresolution 0.1\n"},
                                           MeasuredSet{"linbo3_acentric", "realistic", "linbo3.fcf",
                                                       "perform MEM(F)\ndata linbo3.fcf\nresolution 0.12\n"}),
                         [](const ::testing::TestParamInfo<MeasuredSet>& info) {
                           return std::string(info.param.name);
                         });

// sigma / 3 of the BiOCl set: CONSTR heads for a floor above 1. The run ends
// early with the reason, writes its results (exit 0) and says in the report
// that the constraints are not satisfied, with the scale that would fit.
TEST(MeasuredSets, SigmaTooSmallEndsWithTheScaleThatFits) {
#if defined(OSKA_SANITIZED_BUILD)
  GTEST_SKIP() << "a whole analysis of seconds: the Release suite runs it";
#endif
  TempDir dir;
  CopyFile(std::string(OSKA_TEST_DATA_DIR) + "/realistic/biocl_tight.fcf", dir.File("biocl_tight.fcf"));
  WriteTextFile(dir.File("run.oska"), "perform MEM(F)\ndata biocl_tight.fcf\nresolution 0.1\nmax_cycles 20000\n");
  const oska_test::ProgramResult run = RunOska(dir.File("run.oska"), dir.path(), "");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("The data cannot be fitted at their standard uncertainties"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("(scale_sigma "), std::string::npos) << run.output;
  const std::string report = ReadTextFile(dir.File("biocl_tight.out"));
  EXPECT_NE(report.find("The constraints have not been satisfied."), std::string::npos) << report;
  EXPECT_NE(report.find("CONSTR stopped falling above 1: it would reach 1 with scale_sigma "), std::string::npos);
  EXPECT_LT(CycleCount(report), 5000) << "the run should end long before max_cycles";
  EXPECT_TRUE(oska_test::FileExists(dir.File("biocl_tight.pgrid")));
}

}  // namespace
