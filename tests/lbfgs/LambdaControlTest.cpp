// The fast lambda control: the prediction of the lambda that gives
// CONSTR = 1, and whole runs that must reach the standard control's solution.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/EngineRun.h"
#include "lbfgs/LambdaControl.h"
#include "lbfgs/LbfgsDriver.h"

using namespace engine_test;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Prediction on functions with a known root.

struct RootCase {
  std::string name;
  std::function<double(double)> constr;  // CONSTR as a function of lambda, falling through 1
  double start;
  double root;
  int maxSteps;  // predictions until CONSTR is within 1e-6 of 1
};

class PredictionReachesRoot : public ::testing::TestWithParam<RootCase> {};

// Feeds each prediction back as the next sample, as the driver does.
TEST_P(PredictionReachesRoot, WithinAFewSteps) {
  const RootCase& c = GetParam();
  const LambdaPredictionLimits limits;
  std::vector<LambdaSample> samples{{c.start, c.constr(c.start)}};
  int steps = 0;
  while (std::fabs(samples.back().constr - 1.0) > 1e-6 && steps < 50) {
    const double lambda = PredictLambda(samples, limits);
    const double previous = samples.back().lambda;
    ASSERT_GT(lambda, 0.0);
    // Never more than the fixed factor per call.
    EXPECT_LE(lambda, previous * limits.maxFactor * (1 + 1e-12));
    EXPECT_GE(lambda, previous / limits.maxFactor * (1 - 1e-12));
    samples.push_back({lambda, c.constr(lambda)});
    ++steps;
  }
  EXPECT_NEAR(samples.back().lambda, c.root, 1e-5 * c.root);
  EXPECT_LE(steps, c.maxSteps);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PredictionReachesRoot,
    ::testing::Values(
        // A power law is a straight line in (ln lambda, ln CONSTR): the
        // first secant lands on the root.
        RootCase{"PowerLawFromBelow", [](double x) { return std::pow(15.0 / x, 2.0); }, 3.0, 15.0, 2},
        // Far below the root: limited to a factor 8 per step on the way.
        RootCase{"FarBelow", [](double x) { return std::pow(600.0 / x, 1.5); }, 0.01, 600.0, 9},
        // From above (overfitted start): lambda comes down.
        RootCase{"FromAbove", [](double x) { return std::pow(2.0 / x, 1.2); }, 9.0, 2.0, 3},
        // Flat at small lambda, steep near the root, as the runs show.
        RootCase{"BendingCurve", [](double x) { return 1.0 + 400.0 / (x * x) - 400.0 / (25.0 * 25.0); }, 0.5, 25.0,
                 8}),
    [](const ::testing::TestParamInfo<RootCase>& info) { return info.param.name; });

TEST(PredictLambda, FirstStepUsesTheAssumedSlopeAndTheFactorLimit) {
  const LambdaPredictionLimits limits;  // slope -1, factor 8
  EXPECT_NEAR(PredictLambda({{2.0, 3.0}}, limits), 6.0, 1e-12);
  EXPECT_NEAR(PredictLambda({{2.0, 0.5}}, limits), 1.0, 1e-12);
  EXPECT_NEAR(PredictLambda({{2.0, 1e4}}, limits), 16.0, 1e-12);
  EXPECT_NEAR(PredictLambda({{2.0, 1e-4}}, limits), 0.25, 1e-12);
  EXPECT_EQ(PredictLambda({{2.0, 1.0}}, limits), 2.0);
}

TEST(PredictLambda, StaysInsideTheBracketOfRecentPoints) {
  // CONSTR > 1 at 1 and < 1 at 4; the last two points alone (a flat rise)
  // would send lambda far away.
  const double lambda = PredictLambda({{1.0, 2.0}, {4.0, 0.5}, {3.9, 0.6}});
  EXPECT_GT(lambda, 1.0);
  EXPECT_LT(lambda, 4.0);
  EXPECT_LT(lambda, 3.9);
}

TEST(PredictLambda, LaterPointReplacesAContradictedEarlierOne) {
  // (2, 0.8) says the root is below 2; the later (2.5, 1.3) says it is above
  // 2.5. The later measurement wins, and lambda moves up from 2.5.
  const double lambda = PredictLambda({{1.0, 3.0}, {2.0, 0.8}, {2.5, 1.3}});
  EXPECT_GT(lambda, 2.5);
}

TEST(PredictLambda, UnusableSamplesAreSkipped) {
  EXPECT_EQ(PredictLambda({}), 1.0);
  EXPECT_EQ(PredictLambda({{3.0, kNaN}}), 3.0);
  EXPECT_EQ(PredictLambda({{3.0, 0.0}}), 3.0);
  EXPECT_NEAR(PredictLambda({{2.0, 3.0}, {5.0, kNaN}}), 6.0, 1e-12);
  const double lambda = PredictLambda({{2.0, 3.0}, {std::numeric_limits<double>::infinity(), 0.5}});
  EXPECT_TRUE(std::isfinite(lambda));
}

TEST(LambdaControl, StandardModeIsTheStandardUpdate) {
  LambdaControl standard(kLambdaControlStandard, 0.0);
  for (double constr : {4.0, 1.3, 0.81, kNaN})
    EXPECT_EQ(standard.NextInverseLambda(0.5, constr), UpdatedInverseLambda(0.5, constr, 0.0));
  EXPECT_EQ(standard.RestartLooseness(50.0), 1.0);
  EXPECT_EQ(standard.MuStep(), 0.5);
  EXPECT_TRUE(standard.samples().empty());

  LambdaControl fast(kLambdaControlFast, 0.0);
  EXPECT_EQ(fast.RestartLooseness(1.0), 1.0);
  EXPECT_EQ(fast.RestartLooseness(kNaN), 1.0);
  EXPECT_EQ(fast.RestartLooseness(1e6), fast.looseFactor);
  EXPECT_NEAR(fast.NextInverseLambda(0.5, 3.0), 1.0 / 6.0, 1e-12);
  // A NaN CONSTR gives no prediction and no sample: the standard update keeps q.
  EXPECT_EQ(fast.NextInverseLambda(1.0 / 6.0, kNaN), 1.0 / 6.0);
  EXPECT_EQ(fast.samples().size(), 1u);
}

TEST(LambdaControl, FastControlKeepsMorePairsWithinAMemoryBudget) {
  const LambdaControl standard(kLambdaControlStandard, 0.0);
  EXPECT_EQ(standard.HistorySize(1000), 6);
  EXPECT_EQ(standard.HistorySize(1LL << 40), 6);
  LambdaControl fast(kLambdaControlFast, 0.0);
  EXPECT_EQ(fast.HistorySize(1000), fast.historySize);
  fast.pairMemory = 16.0 * 1000 * 20;  // room for 20 pairs of 1000 unknowns
  EXPECT_EQ(fast.HistorySize(1000), 20);
  EXPECT_EQ(fast.HistorySize(1000000), 6);  // never fewer than the standard control's
  EXPECT_EQ(fast.HistorySize(0), 6);
  fast.historySize = 2;
  EXPECT_EQ(fast.HistorySize(10), 6);
}

TEST(LambdaControl, PairsAreKeptOnlyAcrossSmallChangesAndOnlyByTheFastControl) {
  const LambdaControl fast(kLambdaControlFast, 0.0);
  EXPECT_TRUE(fast.KeepsPairs());
  for (double ratio : {1.0, 1.2, 1.0 / 1.2}) EXPECT_TRUE(fast.PairsStayValid(ratio)) << ratio;
  for (double ratio : {8.0, 0.125, 0.0, kNaN}) EXPECT_FALSE(fast.PairsStayValid(ratio)) << ratio;
  EXPECT_FALSE(LambdaControl(kLambdaControlStandard, 0.0).KeepsPairs());
}

// ---------------------------------------------------------------------------
// Whole runs: the fast control reaches the standard control's density.

struct RunResult {
  int status = 0;
  int cycles = 0;
  double constr = 0.0, total = 0.0;
  std::vector<double> density, weight;
};

RunResult RunWith(const DataSetRecipe& recipe, void (*adjust)(MEMSettings&), int control) {
  PreparedEngine run(recipe, 1, 2, adjust);
  EXPECT_TRUE(run.prepared);
  run.settings.lambdaControl_ = control;
  MEMEngineState& e = *run;
  oska_test::MessageCapture capture;
  e.cycle_ = 0;
  RunResult r;
  r.status = RunLbfgs(e).status;
  r.cycles = e.cycle_;
  r.constr = e.constr_;
  r.total = e.calcPlus_;
  engine_test::CollectDensities(e, r.density, r.weight);
  return r;
}

double Correlation(const RunResult& a, const RunResult& b) {
  return engine_test::WeightedCorrelation(a.density, b.density, a.weight);
}

void MemF(MEMSettings& s) {
  s.algorithm_ = 1;
  s.maxCycles_ = 3000;
}

void MemI(MEMSettings& s) {
  MemF(s);
  s.intensityData_ = 1;
}

struct SameSolutionCase {
  const char* name;
  const char* group;
  bool intensities;
};

class FastControl : public ::testing::TestWithParam<SameSolutionCase> {};

TEST_P(FastControl, ReachesTheStandardSolutionInFarFewerIterations) {
  const SameSolutionCase& c = GetParam();
  DataSetRecipe recipe = SmallTwoAtomStructure(c.group, 0.05, 0.2);
  recipe.intensity = c.intensities;
  const auto adjust = c.intensities ? &MemI : &MemF;
  const RunResult standard = RunWith(recipe, adjust, kLambdaControlStandard);
  const RunResult fast = RunWith(recipe, adjust, kLambdaControlFast);
  ASSERT_EQ(standard.status, 1);
  EXPECT_EQ(fast.status, 1);
  EXPECT_LT(std::fabs(fast.constr - 1.0), 0.01);
  EXPECT_NEAR(fast.total, standard.total, 1e-5 * standard.total);
  ASSERT_EQ(fast.density.size(), standard.density.size());
  EXPECT_GE(Correlation(standard, fast), 0.9999);
  // At least three times fewer.
  EXPECT_LE(3 * fast.cycles, standard.cycles) << "standard " << standard.cycles << ", fast " << fast.cycles;
}

INSTANTIATE_TEST_SUITE_P(Sets, FastControl,
                         ::testing::Values(SameSolutionCase{"MemFP21c", "P21/c", false},
                                           SameSolutionCase{"MemIPm1", "P-1", true}),
                         [](const ::testing::TestParamInfo<SameSolutionCase>& info) { return info.param.name; });

}  // namespace
