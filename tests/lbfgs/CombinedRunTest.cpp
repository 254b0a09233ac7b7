// The default analysis: ZSPA, handing over to L-BFGS when it slows down.
// Data that ZSPA fits quickly never reach L-BFGS; intensity data, where ZSPA
// crawls, are handed over and reach the density L-BFGS alone finds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ExampleDataSet.h"
#include "dataset/MEMData3D.h"
#include "engine/ConvergenceVerdict.h"
#include "engine/DataSetBinding.h"
#include "engine/EngineState.h"
#include "engine/EngineTestData.h"
#include "lbfgs/LbfgsDriver.h"
#include "run/TestMessageCapture.h"

namespace {

struct Density {
  std::vector<double> values, weights;
};

struct RunEnd {
  int cycles = 0, handover = 0, algorithm = 0;
  bool satisfied = false, stopped = false;
  Density density;
};

// Runs an example with `algorithm` (and, for the combined one, `rule`).
RunEnd RunExample(const std::string& condition, int algorithm, const HandoverRule& rule = kZspaHandoverRule) {
  RunEnd end;
  MEMData3D data;
  EXPECT_TRUE(oska_test::LoadExample(condition, data));
  oska_test::MessageCapture capture;
  data.settings_.algorithm_ = algorithm;
  data.threadCount_ = 2;
  MEMEngineState engine;
  if (!engine.PrepareAnalysis(EngineInputsOf(data), nullptr, nullptr)) {
    ADD_FAILURE() << capture.text();
    return end;
  }
  engine.handoverRule_ = rule;
  engine.RunAnalysis();
  end.cycles = engine.cycle_;
  end.handover = engine.handoverCycle_;
  end.algorithm = engine.phaseAlgorithm_;
  end.satisfied = ConstraintsSatisfied(data.settings_, engine.phaseAlgorithm_, engine.constr_);
  end.stopped = engine.iterationStopped_;
  engine_test::CollectDensities(engine, end.density.values, end.density.weights);
  return end;
}

double Correlation(const Density& a, const Density& b) {
  return engine_test::WeightedCorrelation(a.values, b.values, a.weights);
}

struct DefaultCase {
  const char* condition;
  bool handsOver;
  int maxCycles;      // the most the default may take
  bool slow = false;  // thousands of cycles: skipped in the sanitized build
};

class DefaultAnalysis : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultAnalysis, ConvergesWithZspaOrHandsOverToLbfgs) {
  const DefaultCase& c = GetParam();
#if defined(OSKA_SANITIZED_BUILD)
  if (c.slow) GTEST_SKIP() << "too slow under the sanitizers; the Release suite runs it";
#endif
  const RunEnd run = RunExample(c.condition, kAlgorithmZspaLbfgs);
  EXPECT_TRUE(run.satisfied);
  EXPECT_FALSE(run.stopped);
  EXPECT_LE(run.cycles, c.maxCycles);
  EXPECT_EQ(run.handover > 0, c.handsOver) << "hand-over at " << run.handover;
  EXPECT_EQ(run.algorithm, c.handsOver ? kAlgorithmLbfgs : kAlgorithmZspa);
  // Handed over, the run ends where L-BFGS alone ends.
  if (c.handsOver) {
    EXPECT_GT(Correlation(run.density, RunExample(c.condition, kAlgorithmLbfgs).density), 0.9999);
  }
}

// Silicon and ZnO: ZSPA alone in about 55 and 160 cycles. Silicon's
// intensities from an HKLF 4 file: ZSPA would need about 10,600 cycles, the
// hand-over comes near cycle 100 and L-BFGS ends about 300 later. ZrO2
// intensities: handed over at the first window, about 2,100 in all.
INSTANTIATE_TEST_SUITE_P(Examples, DefaultAnalysis,
                         ::testing::Values(DefaultCase{"si/si.oska", false, 100},
                                           DefaultCase{"zno/zno.oska", false, 300},
                                           DefaultCase{"si_hkl/si.oska", true, 1000},
                                           DefaultCase{"zro2/zro2.oska", true, 3000, true}),
                         [](const ::testing::TestParamInfo<DefaultCase>& info) {
                           const std::string name = info.param.condition;
                           return name.substr(0, name.find('/'));
                         });

// ZSPA exchanges its working and trial arrays every cycle, so a hand-over
// after an odd or an even number of cycles leaves the accepted densities in
// either; L-BFGS must go on from them in both cases and end where it ends
// alone.
TEST(DefaultAnalysis, HandOverAfterAnOddOrEvenCycleReachesTheLbfgsDensity) {
  const Density alone = RunExample("zno/zno.oska", kAlgorithmLbfgs).density;
  for (int window : {4, 5}) {
    SCOPED_TRACE(window);
    // A budget of one cycle hands over at the first measured window.
    const RunEnd run = RunExample("zno/zno.oska", kAlgorithmZspaLbfgs, HandoverRule{window, 1, 1.0});
    EXPECT_EQ(run.handover, window + 1);
    EXPECT_TRUE(run.satisfied);
    EXPECT_GT(Correlation(run.density, alone), 0.9999);
  }
}

}  // namespace
