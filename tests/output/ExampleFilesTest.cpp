// The shipped examples, copied into a scratch directory, loaded and
// analysed briefly with ZSPA: every run writes all its result files, and a
// second run restarts from the density file the first one left.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "OutputRun.h"
#include "dataset/MEMData3D.h"
#include "engine/DataSetBinding.h"
#include "output/OutputPaths.h"
#include "run/ProgramDirectory.h"
#include "run/TestMessageCapture.h"
#include "settings/ConditionFile.h"
#include "settings/DataSetHeader.h"
#include "support/TestSupport.h"

using namespace output_test;

namespace {

// One shipped example: its folder under examples, its condition and data files, and whether the
// run should also write a .input file and name a Patterson group in the report.
struct ExampleCase {
  const char* folder;
  const char* condition;
  const char* dataFile;
  bool intensity;
};

class ExampleFiles : public ::testing::TestWithParam<ExampleCase> {};

// Loads the copied example and runs `cycles` ZSPA cycles; false when it fails.
bool RunExample(const std::string& condition, int restart, double& finalConstr, double& initialConstr,
                std::string& output) {
  MEMData3D data;
  DataSetHeader header;
  // Collects the run's messages so that a failed assertion can print them.
  oska_test::MessageCapture capture;
  const bool ok = ReadConditionFile(condition, data.settings_, header);
  if (!ok) return false;
  data.ApplyHeader(header);
  if (!data.Load()) return false;
  // Set after ApplyHeader, so these override whatever the condition file chose; twelve cycles keep
  // each run short.
  data.settings_.algorithm_ = 0;
  data.settings_.maxCycles_ = 12;
  data.settings_.restart_ = restart;
  data.threadCount_ = 2;
  MEMData3D& engine = data;
  if (!engine.PrepareAnalysis(EngineInputsOf(data), nullptr, nullptr)) return false;
  // Read between preparation and the cycles, so it is the constraint value at the starting
  // density.
  initialConstr = engine.initialConstr_;
  engine.RunAnalysis();
  finalConstr = engine.constr_;
  output = capture.text();
  // A run also counts as failed when any result file failed to write, or when the restart setting
  // no longer equals the requested one.
  return engine.lastWriteFailures_ == 0 && data.settings_.restart_ == restart;
}

TEST_P(ExampleFiles, EveryFileIsWrittenAndARestartContinuesFromTheDensities) {
  ASSERT_TRUE(LoadTablesForWholeRuns());
  EmptyStandardInput();
  const ExampleCase& c = GetParam();
  oska_test::TempDir dir;
  const std::string source = std::string(OSKA_SOURCE_DIR "/examples/") + c.folder + "/";
  for (const char* name : {c.condition, c.dataFile})
    oska_test::WriteTextFile(dir.File(name), oska_test::ReadTextFile(source + name));

  double first = 0.0, initial = 0.0;
  std::string output;
  ASSERT_TRUE(RunExample(dir.File(c.condition), 0, first, initial, output)) << output;
  // The first run must move the constraint by more than 0.1 % of its final value (for a final
  // value of 2.0, by over 0.002); otherwise the restart check could not tell a restart from a flat
  // start.
  ASSERT_GT(std::fabs(first - initial), 1e-3 * first) << "the first run must leave the flat start";
  // Result files are named after the data file without its extension, beside it in the scratch
  // directory.
  const std::string stem = PathStem(dir.File(c.dataFile));
  for (const char* suffix : {".out", "_eps.raw", ".pgrid", ".fba"})
    EXPECT_TRUE(oska_test::FileExists(stem + suffix)) << suffix;
  EXPECT_EQ(oska_test::FileExists(stem + ".input"), c.intensity);
  const std::string report = oska_test::ReadTextFile(stem + ".out");
  EXPECT_NE(report.find(" ************************* List of structure factors ************************ \n"),
            std::string::npos);
  EXPECT_EQ(report.find(" Patterson group name: ") != std::string::npos, c.intensity);

  double second = 0.0, restartedAt = 0.0;
  ASSERT_TRUE(RunExample(dir.File(c.condition), 1, second, restartedAt, output)) << output;
  // With restart 1, the constraint before any cycle must match the first run's final value to
  // within 1e-4 of it.
  EXPECT_NEAR(restartedAt, first, 1e-4 * first) << "the restart begins where the first run ended";
  EXPECT_NE(
      oska_test::ReadTextFile(stem + ".out").find("Calculation was restarted from densities recorded in a file.\n"),
      std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleFiles,
                         ::testing::Values(ExampleCase{"si", "si.oska", "si.mem", false},
                                           ExampleCase{"si", "si_fos.oska", "si.fos", false},
                                           ExampleCase{"tio2", "tio2.oska", "tio2.mem", false},
                                           ExampleCase{"zno", "zno.oska", "zno.mem", false},
                                           ExampleCase{"zro2", "zro2.oska", "zro2.mep", true}),
                         [](const ::testing::TestParamInfo<ExampleCase>& info) {
                           // Names each case after its condition file up to the first dot
                           // (si_fos.oska gives si_fos), since two cases share the si folder.
                           std::string name = info.param.condition;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
