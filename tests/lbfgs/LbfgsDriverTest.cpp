// The L-BFGS analysis on small data sets built in code: the objective's
// gradient, whole runs to convergence, and the endings of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/EngineRun.h"
#include "lbfgs/LbfgsDriver.h"

using namespace engine_test;

namespace {

void UseLbfgs(MEMSettings& s) { s.algorithm_ = 1; }

// Atoms on grid points and data a positive density on this grid can fit.
DataSetRecipe SmallStructure(const char* group) { return SmallTwoAtomStructure(group, 0.05, 0.2); }

// Orbit sum of a channel's densities.
double ChannelTotal(MEMEngineState& e, bool positive) {
  double total = 0.0;
  for (size_t t = 0; t < e.threads_.size(); ++t) {
    const ThreadData* b = e.threads_[t];
    const double* rho = positive ? b->rhoPlus_.p_ : b->rhoMinus_.p_;
    for (int i = 0; i < b->voxelCount_; ++i) total += b->multiplicity_[static_cast<size_t>(i)] * rho[i];
  }
  return total;
}

// ---------------------------------------------------------------------------
// Gradient of Q against central differences.

struct GradientCase {
  const char* name;
  const char* group;
  double f000Minus;  // < 0: neutron data with a negative channel
  int path;          // 1 FFT, 2 DFT
  int order;         // generalized constraint order in use
};

class ObjectiveGradient : public ::testing::TestWithParam<GradientCase> {};

TEST_P(ObjectiveGradient, MatchesCentralDifferencesOfQ) {
  const GradientCase& c = GetParam();
  const DataSetRecipe recipe = DerivativeCheckStructure(c.group, c.f000Minus);
  PreparedEngine run(recipe, c.path, 3, [](MEMSettings& s) {
    s.algorithm_ = 1;
    s.weightD_ = 0.7;
    s.weightM_ = 0.5;
  });
  ASSERT_TRUE(run.prepared);
  MEMEngineState& e = *run;
  run.settings.weightCn_ = {{0, 0, 0, 0, 0, 0, 0, 0}};
  run.settings.weightCn_[static_cast<size_t>(c.order / 2 - 1)] = 1.0;
  // Generalized entropy: every term of the entropy gradient takes part.
  run.settings.jsA_ = 0.3;
  run.settings.jsB_ = 0.2;
  run.settings.jsC_ = 0.6;

  LbfgsDriver d(e);
  d.TransformToVariables();
  // A density away from the flat start, totals off by a few per cent, and
  // multipliers that weigh every term.
  for (int s = 0; s < d.variables_.SegmentCount(); ++s)
    for (int i = 0; i < d.variables_.SegmentLength(s); ++i)
      d.variables_.SegmentData(s)[i] *= 1.03 + 0.25 * Noise(static_cast<unsigned>(97 * s + 5 * i + 1));
  e.multipliers_ = {{0.7, 0.4, -0.3}};

  const int n = e.nasym_;
  LbfgsDriver::EvaluateObjective(&d, d.variables_, d.gradient_, n, 0.0);
  std::vector<double> g(static_cast<size_t>(d.gradient_.Length()));
  d.gradient_.CopyTo(g.data());
  double largest = 0.0;
  for (double v : g) largest = std::max(largest, std::fabs(v));
  ASSERT_GT(largest, 0.0);

  int checked = 0;
  for (int s = 0; s < d.variables_.SegmentCount(); ++s) {
    const int length = d.variables_.SegmentLength(s);
    // Blocks are whole voxel tiles: on a small unit only the first holds
    // voxels, so each is sampled densely enough for the count below.
    for (int i = 0; i < length; i += std::max(1, length / 12)) {
      double& w = d.variables_.SegmentData(s)[i];
      const double w0 = w, h = 1e-4 * std::fabs(w0);
      w = w0 + h;
      const double up = LbfgsDriver::EvaluateObjective(&d, d.variables_, d.gradient_, n, 1.0);
      w = w0 - h;
      const double down = LbfgsDriver::EvaluateObjective(&d, d.variables_, d.gradient_, n, 1.0);
      w = w0;
      const double fd = (up - down) / (2.0 * h);
      const double analytic = g[static_cast<size_t>(d.variables_.Offset(s) + i)];
      EXPECT_NEAR(analytic, fd, 1e-6 * std::max(std::fabs(fd), 1e-2 * largest))
          << "segment " << s << " voxel " << i;
      ++checked;
    }
  }
  EXPECT_GE(checked, 12);
  const int expectedSegments = (c.f000Minus != 0.0 ? 2 : 1) * e.blockCount_;
  EXPECT_EQ(d.variables_.SegmentCount(), expectedSegments);
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectiveGradient,
                         ::testing::Values(GradientCase{"XrayP1Fft", "P1", 0.0, 1, 2},
                                           GradientCase{"XrayP21cDft", "P21/c", 0.0, 2, 4},
                                           GradientCase{"NeutronP1Dft", "P1", -3.0, 2, 2},
                                           GradientCase{"NeutronPm1Fft", "P-1", -2.0, 1, 4}),
                         [](const ::testing::TestParamInfo<GradientCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Whole runs.

struct RunCase {
  const char* name;
  const char* group;
  int path;
};

class LbfgsRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(LbfgsRun, ConvergesWithTheDensityPeakingAtTheAtoms) {
  const RunCase& c = GetParam();
  const DataSetRecipe recipe = SmallStructure(c.group);
  PreparedEngine run(recipe, c.path, 2, UseLbfgs);
  ASSERT_TRUE(run.prepared);
  run.settings.maxCycles_ = 3000;
  MEMEngineState& e = *run;
  oska_test::MessageCapture capture;
  e.cycle_ = 0;
  const LbfgsOutcome outcome = RunLbfgs(e);
  e.FinalStatistics();
  const std::string& out = capture.text();
  if (std::getenv("LBFGS_SHOW")) printf("%s\n", out.c_str());
  const std::string tail = out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  EXPECT_EQ(outcome.status, 1) << tail;
  EXPECT_LT(std::fabs(e.constr_ - 1.0), 0.01) << tail;
  EXPECT_LT(e.cycle_, run.settings.maxCycles_);
  EXPECT_LE(PeakDistance(e, recipe), 1.0);
  EXPECT_NEAR(ChannelTotal(e, true), e.in_.f000Plus, 1e-5 * e.in_.f000Plus);
  EXPECT_EQ(out.find("start lbfgs optimization\n"), out.find("start lbfgs optimization"));
  EXPECT_NE(out.find(" CONSTR = "), std::string::npos);
  EXPECT_DOUBLE_EQ(e.lambda1_, 1.0 / e.multipliers_[0]);
  EXPECT_GT(outcome.dQdR, 0.0);
  EXPECT_LT(outcome.dQdR, run.settings.epsilon_ * e.lambda1_ * e.dCdR_ * 1.0001 + 1e-300);
}

INSTANTIATE_TEST_SUITE_P(Cases, LbfgsRun,
                         ::testing::Values(RunCase{"P1Fft", "P1", 1}, RunCase{"Pm1Dft", "P-1", 2},
                                           RunCase{"P21cFft", "P21/c", 1}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// A flat density gives a residual without a root: the run keeps its
// starting lambda and says so.
TEST(LbfgsRestartSearch, FlatDensityKeepsTheStartingLambda) {
  const DataSetRecipe recipe = SmallStructure("P-1");
  PreparedEngine run(recipe, 2, 3, UseLbfgs);
  ASSERT_TRUE(run.prepared);
  LbfgsDriver d(*run);
  d.TransformToVariables();
  run->multipliers_[0] = run->dCdR_;
  oska_test::MessageCapture capture;
  d.RestartSearch();
  // Flat start on the flat prior: the entropy gradient is 1 everywhere.
  EXPECT_NEAR(run->multipliers_[1], 1.0, 1e-12);
  EXPECT_EQ(run->multipliers_[2], 0.0);
  EXPECT_EQ(run->multipliers_[0], run->dCdR_);
  EXPECT_NE(capture.text().find("gives no root for lambda"), std::string::npos);
}

// A restart from a converged density: lambda from the root search, and the
// run converges again in fewer cycles than from the flat start.
TEST(LbfgsRestartSearch, RestartFromAConvergedDensity) {
  const DataSetRecipe recipe = SmallStructure("P-1");
  const auto adjust = [](MEMSettings& s) {
    s.algorithm_ = 1;
    s.maxCycles_ = 3000;
  };
  PreparedEngine first(recipe, 2, 3, adjust);
  PreparedEngine second(recipe, 2, 3, adjust);
  ASSERT_TRUE(first.prepared && second.prepared);
  oska_test::MessageCapture capture;
  ASSERT_EQ(RunLbfgs(*first).status, 1);
  const int firstCycles = first->cycle_;

  MEMEngineState& e = *second;
  double total = 0.0;
  for (size_t t = 0; t < e.threads_.size(); ++t) {
    ThreadData* b = e.threads_[t];
    for (int i = 0; i < b->voxelCount_; ++i) {
      b->rhoPlus_.p_[i] = b->varPlus_.p_[i] = first->threads_[t]->rhoPlus_.p_[i];
      total += b->multiplicity_[static_cast<size_t>(i)] * b->rhoPlus_.p_[i];
    }
  }
  e.calcPlus_ = total;
  e.ComputeStructureFactors(false);
  e.EvaluateConstraint(0);
  e.SpreadConstraintGradient();
  second.settings.restart_ = 2;

  // The search itself, on a copy of the state the run starts from.
  {
    PreparedEngine third(recipe, 2, 3, adjust);
    for (size_t t = 0; t < e.threads_.size(); ++t)
      for (int i = 0; i < e.threads_[t]->voxelCount_; ++i) {
        third->threads_[t]->varPlus_.p_[i] = e.threads_[t]->varPlus_.p_[i];
        third->threads_[t]->voxelGradient_.p_[i] = e.threads_[t]->voxelGradient_.p_[i];
      }
    third->dCdR_ = e.dCdR_;
    LbfgsDriver d(*third);
    d.TransformToVariables();
    third->multipliers_[0] = third->dCdR_;
    d.RestartSearch();
    const double lambda = 1.0 / third->multipliers_[0];
    EXPECT_EQ(lambda, third->lambda1_);
    const double below = LbfgsDriver::LambdaResidual(&d, lambda * (1.0 - 1e-3));
    const double above = LbfgsDriver::LambdaResidual(&d, lambda * (1.0 + 1e-3));
    EXPECT_LE(below * above, 0.0) << below << " " << above;
  }

  oska_test::MessageCapture quiet;  // the set-up above ended the first capture
  e.cycle_ = 0;
  const LbfgsOutcome outcome = RunLbfgs(e);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_LT(std::fabs(e.constr_ - 1.0), 0.01);
  EXPECT_LT(e.cycle_, firstCycles);
}

// ---------------------------------------------------------------------------
// The progress test and the renormalisation of a restart request.

struct ProgressCase {
  const char* name;
  double constr;
  double dQdR;
  double normError;    // relative error of the calculated channel total
  double gradientRms;  // rms of the per-voxel derivative D
  int k;
  int cyclesBefore;
  int expected;
};

class ProgressDecision : public ::testing::TestWithParam<ProgressCase> {};

// With lambda <dC/dR> = 1 and epsilon 1e-3: converged below dQdR 1e-3 with
// CONSTR within 0.01; restart below 0.15 when D is small and dQdR below
// (|1 - C| + 1) 1e-3, or after 100 iterations with CONSTR below 0.8.
TEST_P(ProgressDecision, ReturnsTheRequestOfTheState) {
  const ProgressCase& c = GetParam();
  DataSetRecipe recipe = SmallStructure("P1");
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 8;
  recipe.maxIndex = 3;
  PreparedEngine run(recipe, 2, 2, [](MEMSettings& s) {
    s.algorithm_ = 1;
    s.epsilon_ = 1e-3;
    s.maxCycles_ = 50;
  });
  ASSERT_TRUE(run.prepared);
  MEMEngineState& e = *run;
  LbfgsDriver d(e);
  e.dCdR_ = 2.0;
  e.multipliers_[0] = 2.0;  // lambda = 0.5, lambda <dC/dR> = 1
  e.constr_ = c.constr;
  e.calcPlus_ = e.in_.f000Plus * (1.0 + c.normError);
  d.outcome_.densityGradientRms = c.gradientRms;
  e.cycle_ = c.cyclesBefore;
  oska_test::MessageCapture capture;
  const int request =
      LbfgsDriver::ReportProgress(&d, d.variables_, d.gradient_, 1.0, 1.0, 2.0 * c.dQdR, 1.0, e.nasym_, c.k, 1);
  EXPECT_EQ(request, c.expected);
  EXPECT_EQ(e.cycle_, c.cyclesBefore + 1);
  EXPECT_DOUBLE_EQ(d.outcome_.dQdR, c.dQdR);
  // iterationSwitch_ is on by default: every cycle prints its block.
  EXPECT_NE(capture.text().find(" CYCLE " + std::to_string(c.cyclesBefore + 1) + ": step = "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgressDecision,
                         ::testing::Values(ProgressCase{"Converged", 1.005, 5e-4, 0.0, 1.0, 5, 10, 1},
                                           ProgressCase{"ConvergedButOffTotal", 1.005, 5e-4, 2e-5, 1.0, 5, 10, -1},
                                           ProgressCase{"ConstrNotYetWithin001", 1.02, 5e-4, 0.0, 1.0, 5, 10, 0},
                                           ProgressCase{"RestartWhenSettled", 1.5, 1.2e-3, 0.0, 0.1, 5, 10, -1},
                                           ProgressCase{"NoRestartWhileDIsLarge", 1.5, 1.2e-3, 0.0, 0.2, 5, 10, 0},
                                           ProgressCase{"NoRestartAboveTarget", 1.5, 1.6e-3, 0.0, 0.1, 5, 10, 0},
                                           ProgressCase{"RestartAfter100WithLowConstr", 0.7, 1.0, 0.0, 1.0, 101, 10,
                                                        -1},
                                           ProgressCase{"No100RuleAtK100", 0.7, 1.0, 0.0, 1.0, 100, 10, 0},
                                           ProgressCase{"CycleLimit", 3.0, 1.0, 0.0, 1.0, 5, 49, -997}),
                         [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

TEST(LbfgsRenormalise, RescalesToTheTotalAndMovesMuHalfWay) {
  DataSetRecipe recipe = SmallStructure("P1");
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 8;
  recipe.maxIndex = 3;
  PreparedEngine run(recipe, 2, 3, UseLbfgs);
  ASSERT_TRUE(run.prepared);
  MEMEngineState& e = *run;
  LbfgsDriver d(e);
  d.TransformToVariables();
  std::vector<double> start(static_cast<size_t>(d.variables_.Length()));
  d.variables_.CopyTo(start.data());
  // 21 % too much content, uniformly: after the rescale the density is the
  // flat prior again, whose entropy gradient is 1 everywhere.
  for (int s = 0; s < d.variables_.SegmentCount(); ++s)
    for (int i = 0; i < d.variables_.SegmentLength(s); ++i) d.variables_.SegmentData(s)[i] *= 1.1;
  e.multipliers_[1] = 0.2;
  LbfgsDriver::EvaluateObjective(&d, d.variables_, d.gradient_, e.nasym_, 1.0);
  EXPECT_NEAR(e.calcPlus_, 1.21 * e.in_.f000Plus, 1e-12 * e.in_.f000Plus);
  d.Renormalise();
  EXPECT_NEAR(ChannelTotal(e, true), e.in_.f000Plus, 1e-12 * e.in_.f000Plus);
  std::vector<double> after(start.size());
  d.variables_.CopyTo(after.data());
  for (size_t k = 0; k < start.size(); ++k) ASSERT_NEAR(after[k], start[k], 1e-14);
  EXPECT_NEAR(e.multipliers_[1], 0.2 + 0.5 * (1.0 - 0.2), 1e-12);
  EXPECT_EQ(e.multipliers_[2], 0.0);
}

// A channel total of zero (every content underflowed) gives no scale: the
// point stays as it was instead of turning infinite.
TEST(LbfgsRenormalise, KeepsThePointWhenTheTotalGivesNoScale) {
  DataSetRecipe recipe = SmallStructure("P1");
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 8;
  recipe.maxIndex = 3;
  PreparedEngine run(recipe, 2, 3, UseLbfgs);
  ASSERT_TRUE(run.prepared);
  MEMEngineState& e = *run;
  LbfgsDriver d(e);
  d.TransformToVariables();
  LbfgsDriver::EvaluateObjective(&d, d.variables_, d.gradient_, e.nasym_, 1.0);
  std::vector<double> start(static_cast<size_t>(d.variables_.Length()));
  d.variables_.CopyTo(start.data());
  const double total = ChannelTotal(e, true);
  for (double calc : {0.0, std::nan("")}) {
    e.calcPlus_ = calc;
    d.Renormalise();
    std::vector<double> after(start.size());
    d.variables_.CopyTo(after.data());
    EXPECT_TRUE(after == start);
    EXPECT_EQ(ChannelTotal(e, true), total);
  }
}

// ---------------------------------------------------------------------------
// Endings.

// The engine's densities, structure factors and statistics belong to the
// variables the run ended on.
void ExpectStateOfTheFinalPoint(MEMEngineState& e) {
  for (size_t t = 0; t < e.threads_.size(); ++t) {
    const ThreadData* b = e.threads_[t];
    for (int i = 0; i < b->voxelCount_; ++i) {
      const double m = b->multiplicity_[static_cast<size_t>(i)];
      ASSERT_DOUBLE_EQ(b->rhoPlus_.p_[i], b->varPlus_.p_[i] * b->varPlus_.p_[i] / m);
    }
  }
  const double constr = e.constr_, rf = e.rf_;
  const std::vector<double> a = e.refl_.calcA;
  e.ComputeStructureFactors(true);
  e.EvaluateConstraint(e.cycle_);
  EXPECT_DOUBLE_EQ(e.constr_, constr);
  EXPECT_DOUBLE_EQ(e.rf_, rf);
  for (size_t j = 0; j < a.size(); ++j) ASSERT_DOUBLE_EQ(e.refl_.calcA[j], a[j]);
}

TEST(LbfgsEndings, CycleLimitStopsTheRunAtTheLimit) {
  const DataSetRecipe recipe = SmallStructure("P1");
  PreparedEngine run(recipe, 2, 2, [](MEMSettings& s) {
    s.algorithm_ = 1;
    s.maxCycles_ = 7;
  });
  ASSERT_TRUE(run.prepared);
  oska_test::MessageCapture capture;
  const LbfgsOutcome outcome = RunLbfgs(*run);
  EXPECT_EQ(outcome.status, -997);
  EXPECT_EQ(run->cycle_, 7);
  // Said in words: no internal status code on the console.
  EXPECT_NE(capture.text().find("L-BFGS: the cycle limit is reached\n"), std::string::npos);
  EXPECT_EQ(capture.text().find("status code"), std::string::npos);
  ExpectStateOfTheFinalPoint(*run);
}

// A prior that makes the objective undefined everywhere: no call of the
// minimiser can complete an iteration, and the run ends instead of
// starting it again for ever.
TEST(LbfgsEndings, CallsThatCompleteNoIterationEndTheRun) {
  const DataSetRecipe recipe = SmallStructure("P1");
  PreparedEngine run(recipe, 2, 2, UseLbfgs);
  ASSERT_TRUE(run.prepared);
  run->threads_[0]->priorPlus_[0] = -1.0;
  oska_test::MessageCapture capture;
  const LbfgsOutcome outcome = RunLbfgs(*run);
  EXPECT_TRUE(outcome.stalled);
  EXPECT_TRUE(run->iterationStopped_);
  EXPECT_EQ(outcome.minimiserCalls, 3);
  EXPECT_EQ(run->cycle_, 0);
  EXPECT_NE(capture.text().find("made no progress in 3 consecutive calls"), std::string::npos);
}

// Every 500th cycle writes the statistics and the result files while the
// minimiser goes on.
TEST(LbfgsEndings, StatisticsEveryFiveHundredCycles) {
  DataSetRecipe recipe = SmallStructure("P1");
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 8;
  recipe.maxIndex = 3;
  PreparedEngine run(recipe, 2, 2, [](MEMSettings& s) {
    s.algorithm_ = 1;
    s.maxCycles_ = 502;
    s.epsilon_ = 1e-30;  // never converged
  });
  ASSERT_TRUE(run.prepared);
  oska_test::MessageCapture capture;
  const LbfgsOutcome outcome = RunLbfgs(*run);
  const std::string& out = capture.text();
  EXPECT_EQ(outcome.status, -997) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  EXPECT_EQ(run->cycle_, 502);
  const size_t first = out.find("<dCdF^2> = ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.find("<dCdF^2> = ", first + 1), std::string::npos);
  // It came after cycle 500's progress block and before cycle 501's.
  EXPECT_LT(out.find(" CYCLE 500:"), first);
  EXPECT_GT(out.find(" CYCLE 501:"), first);
  ExpectStateOfTheFinalPoint(*run);
}

}  // namespace
