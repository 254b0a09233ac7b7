// ZSPA runs on small known structures: convergence, density peaks at the
// atoms, independence of the thread count, and the mended endings.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineRun.h"
#include "support/TestName.h"

using namespace engine_test;

namespace {

DataSetRecipe SmallStructure(const char* group) { return SmallTwoAtomStructure(group); }

struct ZspaCase {
  const char* group;
  int path;  // a TransformPath
};

class ZspaRun : public ::testing::TestWithParam<ZspaCase> {};

TEST_P(ZspaRun, ConvergesWithTheDensityPeakingAtAnAtom) {
  const DataSetRecipe recipe = SmallStructure(GetParam().group);
  PreparedEngine run(recipe, GetParam().path, 2);
  ASSERT_TRUE(run.prepared);
  oska_test::MessageCapture capture;
  run->RunAnalysis();
  const std::string& out = capture.text();
  EXPECT_LE(run->constr_ - 1.0, 1e-5) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  EXPECT_LT(run->cycle_, run.settings.maxCycles_);
  EXPECT_FALSE(run->iterationStopped_);
  EXPECT_LE(PeakDistance(*run, recipe), 1.0);
  // Channel total kept, final summary printed; the entropy is the relative
  // entropy sum m rho ln(rho/tau), positive away from the prior, as after
  // L-BFGS (the report prints -S/F(000)).
  double total = 0.0, divergence = 0.0;
  for (size_t t = 0; t < run->threads_.size(); ++t) {
    const ThreadData* b = run->threads_[t];
    for (int i = 0; i < b->voxelCount_; ++i) {
      const double m = b->multiplicity_[static_cast<size_t>(i)];
      total += m * b->rhoPlus_.p_[i];
      divergence += m * b->rhoPlus_.p_[i] * std::log(b->rhoPlus_.p_[i] / b->priorPlus_[static_cast<size_t>(i)]);
    }
  }
  EXPECT_NEAR(total, run->in_.f000Plus, 1e-9 * run->in_.f000Plus);
  EXPECT_NEAR(run->entropyPlus_, divergence, 1e-9 * divergence);
  EXPECT_GT(run->entropyPlus_, 0.0);
  EXPECT_NE(out.find("<dCdF^2> = "), std::string::npos);
  // The central moment C2 is CONSTR of the last evaluation.
  EXPECT_NEAR(run->centralMoments_[0], run->constr_, 1e-12 * run->constr_);
}

INSTANTIATE_TEST_SUITE_P(Paths, ZspaRun,
                         ::testing::Values(ZspaCase{"P-1", kPathFft}, ZspaCase{"P-1", kPathDft},
                                           ZspaCase{"P21/c", kPathFft}, ZspaCase{"P21/c", kPathDft}),
                         [](const ::testing::TestParamInfo<ZspaCase>& info) {
                           return oska_test::GroupTestName(info.param.group) +
                                  (info.param.path == kPathFft ? "_Fft" : "_Dft");
                         });

}  // namespace

namespace {

// Final CONSTR and structure factors of a whole run.
struct RunResult {
  double constr;
  std::vector<double> a, b;
  int cycles;
};

RunResult RunWith(const DataSetRecipe& recipe, int path, int threads) {
  PreparedEngine run(recipe, path, threads);
  oska_test::MessageCapture capture;
  run->RunAnalysis();
  return {run->constr_, run->refl_.calcA, run->refl_.calcB, run->cycle_};
}

TEST(ZspaThreads, ResultsDoNotDependOnTimingOrThreadCount) {
  for (int path : {1, 2}) {
    const DataSetRecipe recipe = SmallStructure("P-1");
    // One evaluation of the starting densities, 1, 2, 3 and 8 threads.
    std::vector<std::vector<double>> first;
    for (int threads : {1, 2, 3, 8}) {
      PreparedEngine run(recipe, path, threads);
      const double base = run->in_.f000Plus / static_cast<double>(run->cellVoxelCount_);
      run.SetDensity([base](int k) { return base * (1.0 + 0.5 * Noise(static_cast<unsigned>(k))); });
      run->ComputeStructureFactors(true);
      std::vector<double> f = run->refl_.calcA;
      f.insert(f.end(), run->refl_.calcB.begin(), run->refl_.calcB.end());
      first.push_back(f);
    }
    double scale = 0.0;
    for (double v : first[0]) scale = std::max(scale, std::fabs(v));
    for (size_t k = 1; k < first.size(); ++k)
      for (size_t j = 0; j < first[0].size(); ++j) EXPECT_NEAR(first[k][j], first[0][j], 1e-12 * scale);

    // Whole runs: identical with the same thread count, close across counts.
    const RunResult a = RunWith(recipe, path, 2), b = RunWith(recipe, path, 2);
    EXPECT_EQ(a.constr, b.constr);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.b, b.b);
    // Whole runs on 1, 3 and 8 threads (on a busy test machine the run's
    // team shrinks to the free cores; the blocks stay): the same bits.
    for (int threads : {1, 3, 8}) {
      const RunResult c = RunWith(recipe, path, threads);
      EXPECT_EQ(c.constr, a.constr) << threads << " threads, path " << path;
      EXPECT_EQ(c.cycles, a.cycles) << threads << " threads, path " << path;
      EXPECT_TRUE(c.a == a.a && c.b == a.b) << threads << " threads, path " << path;
    }
  }
}

// The cycles counted are the cycle log's rows: none when the start already
// fits, max_cycles at the limit (one cycle with a limit of one).
TEST(ZspaEndings, CyclesCountedAreTheCycleLogsRows) {
  DataSetRecipe recipe = SmallStructure("P-1");
  recipe.sigmaFloor = 1e4;  // every residual far below its sigma
  PreparedEngine fits(recipe, 2, 2);
  {
    oska_test::MessageCapture capture;
    fits->RunAnalysis();
    EXPECT_EQ(capture.text().find("CYCLE"), std::string::npos);
  }
  EXPECT_EQ(fits->cycle_, 0);
  EXPECT_TRUE(fits->progress_.Records().empty());
  EXPECT_LE(fits->constr_, 1.0);

  PreparedEngine limited(SmallStructure("P-1"), 2, 2, [](MEMSettings& s) { s.maxCycles_ = 1; });
  const double start = limited->constr_;
  oska_test::MessageCapture capture;
  limited->RunAnalysis();
  EXPECT_EQ(limited->cycle_, 1);
  ASSERT_EQ(limited->progress_.Records().size(), 1u);
  EXPECT_LT(limited->constr_, start);  // the one cycle's densities, not the flat start
}

TEST(ZspaEndings, StoppedByTheCycleLimitTheResultsDescribeTheLatestAcceptedDensities) {
  PreparedEngine run(SmallStructure("P-1"), 1, 3, [](MEMSettings& s) { s.maxCycles_ = 25; });
  oska_test::MessageCapture capture;
  run->RunAnalysis();
  EXPECT_EQ(run->cycle_, 25);
  ASSERT_EQ(run->progress_.Records().size(), 25u);
  EXPECT_EQ(run->progress_.Records().back().cycle, 25);
  // Evaluating the final densities afresh gives the reported statistics.
  std::vector<double> a = run->refl_.calcA;
  const double constr = run->constr_;
  run->ComputeStructureFactors(true);
  run->EvaluateConstraint(0);
  EXPECT_NEAR(run->constr_, constr, 1e-12 * constr);
  for (size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(run->refl_.calcA[j], a[j], 1e-9);
  for (size_t t = 0; t < run->threads_.size(); ++t) {
    const ThreadData* b = run->threads_[t];
    for (int i = 0; i < b->voxelCount_; ++i) {
      const double m = b->multiplicity_[static_cast<size_t>(i)];
      EXPECT_NEAR(b->varPlus_.p_[i] * b->varPlus_.p_[i] / m, b->rhoPlus_.p_[i],
                  1e-12);  // L-BFGS form of the same densities
    }
  }
}

TEST(ZspaEndings, NonFiniteGradientEndsTheIterationWithAMessage) {
  DataSetRecipe recipe = SmallStructure("P-1");
  PreparedEngine run(recipe, 2, 2);
  run->refl_.obsA[static_cast<size_t>(run->refl_.FirstIsolated())] = std::nan("");
  run->ComputeStructureFactors(false);
  run->EvaluateConstraint(0);
  run->SpreadConstraintGradient();
  oska_test::MessageCapture capture;
  run->RunAnalysis();
  EXPECT_TRUE(run->iterationStopped_);
  EXPECT_NE(capture.text().find("The constraint gradient is not finite; the iteration stops.\n"),
            std::string::npos);
  // The densities stay the accepted flat start.
  const ThreadData* b = run->threads_[0];
  EXPECT_NEAR(b->rhoPlus_.p_[0], run->in_.f000Plus / static_cast<double>(run->cellVoxelCount_), 1e-12);
}

}  // namespace

namespace {

// Observed amplitudes above F(000) cannot come from a positive density: ZSPA
// soon finds no step that lowers CONSTR and must end with the reason and the
// scale that would fit, long before its cycle limit.
TEST(ZspaStall, AmplitudesAboveTheTotalEndWithTheScaleThatFits) {
  DataSetRecipe recipe = SmallStructure("P-1");
  PreparedEngine run(recipe, kPathFft, 2, [](MEMSettings& s) { s.maxCycles_ = 60000; });
  ASSERT_TRUE(run.prepared);
  MEMEngineState& e = *run;
  for (int j = e.refl_.FirstIsolated(); j < e.refl_.FirstGrouped(); ++j)
    e.refl_.obsA[static_cast<size_t>(j)] = 1.2 * e.in_.f000Plus;
  e.ComputeStructureFactors(true);
  e.EvaluateConstraint(0);
  e.SpreadConstraintGradient();
  oska_test::MessageCapture capture;
  e.RunAnalysis();
  const std::string& out = capture.text();
  EXPECT_TRUE(e.iterationStopped_) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  EXPECT_LT(e.cycle_, 60000);
  EXPECT_GT(e.constr_, 1.0);
  EXPECT_NE(out.find("the data are not fitted at their uncertainties; scaled by"), std::string::npos)
      << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  EXPECT_NEAR(e.unfittableScale_, std::sqrt(e.constr_), 0.05 * std::sqrt(e.constr_));
}

}  // namespace
