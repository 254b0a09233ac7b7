// The shipped examples loaded by the data set readers and analysed with
// ZSPA by the engine to convergence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/SpaceGroupLoader.h"
#include "dataset/MEMData3D.h"
#include "engine/DataSetBinding.h"
#include "engine/EngineState.h"
#include "run/ProgramDirectory.h"
#include "run/TestMessageCapture.h"
#include "settings/ConditionFile.h"
#include "settings/DataSetHeader.h"
#include "support/TestSupport.h"

namespace {

struct ExampleCase {
  const char* condition;
  int maxCycles;  // 0: as the condition file says, and the run must converge
};

class ExampleRun : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleRun, ZspaConvergesAndTheResultsReachTheRecords) {
  const bool tables = oska_test::LoadTablesBesideTheProgram();
  ASSERT_TRUE(tables);
  MEMData3D data;
  DataSetHeader header;
  oska_test::MessageCapture capture;
  ASSERT_TRUE(
      ReadConditionFile(std::string(OSKA_SOURCE_DIR "/examples/") + GetParam().condition, data.settings_, header));
  data.ApplyHeader(header);
  ASSERT_TRUE(data.Load()) << capture.text();
  data.settings_.algorithm_ = 0;
  const bool converge = GetParam().maxCycles == 0;
  if (!converge) data.settings_.maxCycles_ = GetParam().maxCycles;
  data.threadCount_ = 2;
  MEMEngineState engine;
  ASSERT_TRUE(engine.PrepareAnalysis(EngineInputsOf(data), nullptr, nullptr)) << capture.text();
  engine.RunAnalysis();
  const std::string& out = capture.text();
  if (converge) {
    EXPECT_LE(engine.constr_ - 1.0, 1e-5) << out.substr(out.size() > 2500 ? out.size() - 2500 : 0);
  } else {
    EXPECT_LT(engine.constr_, engine.initialConstr_);
  }
  EXPECT_FALSE(engine.iterationStopped_);
  EXPECT_NE(out.find("  Number of voxels in the asymmetric unit = "), std::string::npos);
  // FinalStatistics has handed the results over before the files are written.
  for (int j = 0; j < data.ReflectionCount(); ++j) {
    EXPECT_EQ(data.Reflection(static_cast<size_t>(j))->fCalc_[0], engine.refl_.calcA[static_cast<size_t>(j)]);
    EXPECT_EQ(data.Reflection(static_cast<size_t>(j))->residualSq_[0], engine.refl_.r3[static_cast<size_t>(j)]);
  }
  if (data.groupCount_ > 0) {
    EXPECT_EQ(data.groupCalc_[0], engine.refl_.groupCalc[0]);
    EXPECT_GT(data.groupFlags_[0], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleRun,
                         ::testing::Values(ExampleCase{"si/si.oska", 0}, ExampleCase{"tio2/tio2.oska", 0},
                                           ExampleCase{"zno/zno.oska", 0},
                                           // MEM(I) on the absolute scale: ZSPA's lambda control
                                           // advances slowly here; a short run must improve the fit.
                                           ExampleCase{"zro2/zro2.oska", 30}),
                         [](const ::testing::TestParamInfo<ExampleCase>& info) {
                           const std::string name = info.param.condition;
                           return name.substr(0, name.find('/'));
                         });

}  // namespace
