// The shipped examples analysed with L-BFGS.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "ExampleDataSet.h"
#include "dataset/MEMData3D.h"
#include "engine/DataSetBinding.h"
#include "engine/EngineState.h"
#include "lbfgs/LbfgsDriver.h"
#include "run/ProgramDirectory.h"
#include "run/TestMessageCapture.h"
#include "settings/ConditionFile.h"
#include "settings/DataSetHeader.h"
#include "settings/LambdaControlMode.h"

namespace {

struct ExampleCase {
  const char* condition;
  int maxCycles;      // 0: as the condition file says
  bool slow = false;  // thousands of cycles: skipped in the sanitized build
  int control = kLambdaControlFast;
};

class ExampleLbfgs : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleLbfgs, Converges) {
#if defined(OSKA_SANITIZED_BUILD)
  if (GetParam().slow) GTEST_SKIP() << "too slow under the sanitizers; the Release suite runs it";
#endif
  MEMData3D data;
  ASSERT_TRUE(oska_test::LoadExample(GetParam().condition, data));
  oska_test::MessageCapture capture;
  data.settings_.algorithm_ = kAlgorithmLbfgs;  // the examples run the default, ZSPA first
  if (GetParam().maxCycles > 0) data.settings_.maxCycles_ = GetParam().maxCycles;
  data.settings_.lambdaControl_ = GetParam().control;
  // One thread for the long run: with passive waiting its 15,000 cycles of
  // short parallel regions would spend most of their time waking threads.
  data.threadCount_ = GetParam().slow ? 1 : 4;
  MEMEngineState engine;
  ASSERT_TRUE(engine.PrepareAnalysis(EngineInputsOf(data), nullptr, nullptr)) << capture.text();
  engine.cycle_ = 0;
  const LbfgsOutcome outcome = RunLbfgs(engine);
  engine.FinalStatistics();
  const std::string& out = capture.text();
  const std::string tail = out.substr(out.size() > 2500 ? out.size() - 2500 : 0);
  EXPECT_EQ(outcome.status, 1) << tail;
  EXPECT_LT(std::fabs(engine.constr_ - 1.0), 0.01) << tail;
  EXPECT_LT(engine.cycle_, data.settings_.maxCycles_);
  EXPECT_FALSE(engine.iterationStopped_);
  EXPECT_NE(out.find("<dCdF^2> = "), std::string::npos);
}

// The default control: silicon converges in about 120 cycles, ZnO about 190,
// TiO2 (neutron data, two channels) about 240 and ZrO2 (MEM(I), a Patterson
// density with sharp peaks) about 2,200. The standard control, which refits
// the automatic weights at its restarts, keeps its earlier course: silicon
// about 950 cycles, ZnO about 1,400 (no stop of the default's stall watch).
INSTANTIATE_TEST_SUITE_P(Examples, ExampleLbfgs,
                         ::testing::Values(ExampleCase{"si/si.oska", 0}, ExampleCase{"zno/zno.oska", 0},
                                           ExampleCase{"tio2/tio2.oska", 0}, ExampleCase{"zro2/zro2.oska", 0, true},
                                           ExampleCase{"si/si.oska", 3000, false, kLambdaControlStandard},
                                           ExampleCase{"zno/zno.oska", 3000, false, kLambdaControlStandard}),
                         [](const ::testing::TestParamInfo<ExampleCase>& info) {
                           const std::string name = info.param.condition;
                           return name.substr(0, name.find('/')) +
                                  (info.param.control == kLambdaControlStandard ? "_standard" : "");
                         });

}  // namespace
