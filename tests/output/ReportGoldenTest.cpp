// Whole reports of small analyses against reviewed copies in tests/data:
// MEM(F) with ZSPA and MEM(I) with forbidden and unobserved reflections.
// Lines that depend on the build (version, build date) are masked; numbers
// are compared to a relative 1e-5 so that a different BLAS kernel cannot
// fail the test, while every text, column position and line stays exact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "OutputRun.h"
#include "engine/VectorMath.h"
#include "lbfgs/LbfgsDriver.h"
#include "run/TestMessageCapture.h"
#include "support/TestSupport.h"

using namespace output_test;
using engine_test::DataSetRecipe;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Lines that depend on the build, not on the analysis.
bool Masked(const std::string& line) {
  return line.rfind(" OSKA ver. ", 0) == 0 || line.rfind(" Build date: ", 0) == 0;
}

// Path-dependent text: the scratch directory becomes "<dir>".
std::string WithoutDirectory(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "<dir>");
  return text;
}

bool SameToken(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char* endA = nullptr;
  char* endB = nullptr;
  const double x = std::strtod(a.c_str(), &endA), y = std::strtod(b.c_str(), &endB);
  if (*endA != '\0' || *endB != '\0' || endA == a.c_str() || endB == b.c_str()) return false;
  return std::fabs(x - y) <= 1e-5 * std::max(std::fabs(x), std::fabs(y)) + 1e-9;
}

// Same lines, same lengths, same tokens (numbers within the tolerance).
void ExpectLikeGolden(const std::string& actual, const std::string& goldenName) {
  const std::string path = std::string(OSKA_TEST_DATA_DIR) + "/output/" + goldenName;
  if (std::getenv("OSKA_UPDATE_GOLDEN") != nullptr) oska_test::WriteTextFile(path, actual);
  const std::vector<std::string> got = Lines(actual), want = Lines(oska_test::ReadTextFile(path));
  ASSERT_EQ(got.size(), want.size()) << actual;
  for (size_t i = 0; i < got.size(); ++i) {
    if (Masked(want[i])) {
      EXPECT_TRUE(Masked(got[i])) << "line " << i + 1;
      continue;
    }
    EXPECT_EQ(got[i].size(), want[i].size()) << "line " << i + 1 << ":\n" << got[i] << "\n" << want[i];
    std::istringstream a(got[i]), b(want[i]);
    std::string x, y;
    while (b >> y) {
      ASSERT_TRUE(static_cast<bool>(a >> x)) << "line " << i + 1;
      EXPECT_TRUE(SameToken(x, y)) << "line " << i + 1 << ": " << x << " vs " << y;
    }
    EXPECT_FALSE(static_cast<bool>(a >> x)) << "line " << i + 1;
  }
}

DataSetRecipe SmallStructure(const char* group) { return engine_test::SmallTwoAtomStructure(group); }

void RunAndCompare(OutputRun& run, const std::string& golden) {
  ASSERT_TRUE(run.Prepare()) << run.output_;
  run.data_.prepTimeMs_ = 1500;
  run.data_.memTimeMs_ = 3723504;
  if (run.data_.settings_.algorithm_ == 1) {
    oska_test::MessageCapture capture;
    run.engine_.cycle_ = 0;
    ASSERT_EQ(RunLbfgs(run.engine_).status, 1) << capture.text();
    run.engine_.FinalStatistics();
  } else {
    run.Run();
  }
  EXPECT_EQ(run.engine_.lastWriteFailures_, 0) << run.output_;
  const std::string report = oska_test::ReadTextFile(run.data_.settings_.outPath_);
  ExpectLikeGolden(WithoutDirectory(report, run.dir_.path()), golden);
}

TEST(ReportGolden, StructureFactorsWithZspa) {
  RunOptions options;
  options.groupNumber = 14;  // P 1 21/c 1
  options.adjust = [](MEMSettings& s) { s.maxCycles_ = 1000; };
  OutputRun run(SmallStructure("P21/c"), options);
  RunAndCompare(run, "zspa_memf.out");
}

// The minimiser's path, and with it where it stops, follows the last bits of
// exp and log: its report has a reviewed copy per implementation of them.
const char* LbfgsGolden() {
  switch (VectorMathImplementation()) {
    case VectorMathKind::kSleefFma:
      return "lbfgs_memf.out";
    case VectorMathKind::kCLibrary:
      return "lbfgs_memf_libm.out";
    case VectorMathKind::kSleefNoFma:
      break;
  }
  return nullptr;
}

TEST(ReportGolden, StructureFactorsWithLbfgs) {
  const char* golden = LbfgsGolden();
  if (golden == nullptr) GTEST_SKIP() << "no reviewed report for exp and log from " << VectorMathBackend();
  DataSetRecipe recipe = SmallStructure("P21/c");
  recipe.sigmaFraction = 0.05;
  recipe.sigmaFloor = 0.2;
  RunOptions options;
  options.groupNumber = 14;
  options.adjust = [](MEMSettings& s) {
    s.algorithm_ = 1;
    s.maxCycles_ = 3000;
  };
  OutputRun run(recipe, options);
  RunAndCompare(run, golden);
}

TEST(ReportGolden, IntensitiesWithForbiddenAndUnobservedReflections) {
  DataSetRecipe recipe = SmallStructure("P21/c");
  recipe.intensity = true;
  recipe.forbidden = 4;
  recipe.groupsOfTwo = 1;
  recipe.unobserved = 6;
  RunOptions options;
  options.groupNumber = 14;
  options.ownGroupNumber = 4;  // P 1 21 1
  options.adjust = [](MEMSettings& s) {
    s.intensityData_ = 1;
    s.maxCycles_ = 40;
    s.bIso_ = 1.25;
    s.scale_ = 0.75;
    s.weightD_ = -1.0;
    s.weightParams_ = {{-0.5, -0.25, 1.5, 0.5}};
  };
  OutputRun run(recipe, options);
  run.data_.AddSpecies("C", 4);
  run.data_.AddSpecies("O", 2);
  RunAndCompare(run, "zspa_memi.out");
}

}  // namespace
