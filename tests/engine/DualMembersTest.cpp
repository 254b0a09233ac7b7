// The members of an uncertainty estimate by dual Newton steps: the
// solution's multipliers recovered from its residuals, and members that
// spread as the L-BFGS members of the same draws spread, in few transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineRun.h"
#include "dataset/MEMData3D.h"
#include "engine/DataSetBinding.h"
#include "engine/DensitySpread.h"
#include "engine/DualNewton.h"
#include "engine/ObservationDraw.h"
#include "engine/SolutionRestart.h"
#include "lbfgs/ExampleDataSet.h"

using namespace engine_test;

namespace {

// An example solved by L-BFGS to its end (the run's algorithm is not the
// dual's: the members must find its multipliers from the residuals).
struct SolvedExample {
  MEMData3D data;
  MEMEngineState engine;
  bool solved = false;

  explicit SolvedExample(const std::string& condition) {
    if (!oska_test::LoadExample(condition, data)) return;
    oska_test::MessageCapture capture;
    data.settings_.algorithm_ = kAlgorithmLbfgs;
    data.threadCount_ = 2;
    if (!engine.PrepareAnalysis(EngineInputsOf(data), nullptr, nullptr)) return;
    engine.RunAnalysis();
    solved = true;
  }
};

// At the maximum of the entropy the multipliers are lambda h (c - b): the
// dual's gradient there vanishes for the solution's own observations, and
// does not for the wrong sign or scale.
TEST(DualMembers, ResidualsGiveTheSolutionsMultipliers) {
  for (const char* condition : {"zno/zno.oska", "si_hkl/si.oska"}) {
    SolvedExample solved(condition);
    ASSERT_TRUE(solved.solved) << condition;
    ASSERT_EQ(DualInapplicable(solved.engine), "") << condition;
    DualNewtonSolver solver(solved.engine);
    // No Newton step: the multipliers as the residuals give them.
    ASSERT_TRUE(solver.StartFromSolution(HUGE_VAL, 0)) << condition;
    const double at = solver.GradientMisfit();
    // The residuals are about one uncertainty each (CONSTR 1); L-BFGS
    // stops with CONSTR within 1 % of 1, not at a zero gradient.
    EXPECT_LT(at, 0.2) << condition;
    const std::vector<double> y = solver.Multipliers();
    for (double wrong : {-1.0, 0.5, 2.0}) {
      std::vector<double> scaled = y;
      for (double& v : scaled) v *= wrong;
      solver.SetMultipliers(scaled);
      solver.EvaluateAt(solver.Lambda());
      EXPECT_GT(solver.GradientMisfit(), 100.0 * at) << condition << " factor " << wrong;
    }
  }
}

struct MemberRun {
  std::vector<double> sigma, weight;
  long forwardPerMember = 0;
  int unconverged = 0;
};

// `count` members of the seed's draws from the solution; the engine ends
// holding the solution again.
MemberRun RunMembers(MEMEngineState& engine, bool dual, int count) {
  MemberRun run;
  oska_test::MessageCapture capture;
  SolutionRestart solution(engine, dual);
  EXPECT_EQ(solution.ByDual(), dual);
  const ObservationDraw draw(engine.refl_);
  DensitySpread spread(engine);
  const long forward0 = engine.transform_.ForwardCount();
  for (int member = 1; member <= count; ++member) {
    draw.Draw(11, member, engine.in_.centricity == kCentrosymmetric, engine.refl_);
    if (!solution.IterateFromSolution()) ++run.unconverged;
    spread.AddMember(engine);
  }
  run.forwardPerMember = (engine.transform_.ForwardCount() - forward0) / count;
  draw.Restore(engine.refl_);
  spread.PutSigmasIntoBlocks(engine);
  CollectDensities(engine, run.sigma, run.weight);
  solution.Restore();
  return run;
}

double WeightedRms(const std::vector<double>& v, const std::vector<double>& w) {
  double sum = 0.0, total = 0.0;
  for (size_t k = 0; k < v.size(); ++k) {
    sum += w[k] * v[k] * v[k];
    total += w[k];
  }
  return std::sqrt(sum / total);
}

// The same draws fitted by the dual at the solution's lambda and by L-BFGS
// (which moves lambda to each draw's CONSTR 1) give one sigma map.
TEST(DualMembers, AgreeWithLbfgsMembersInFewTransforms) {
  constexpr int kMembers = 12;
  SolvedExample solved("zno/zno.oska");
  ASSERT_TRUE(solved.solved);
  const MemberRun dual = RunMembers(solved.engine, true, kMembers);
  const MemberRun lbfgs = RunMembers(solved.engine, false, kMembers);
  EXPECT_EQ(dual.unconverged, 0);
  const double correlation = WeightedCorrelation(dual.sigma, lbfgs.sigma, dual.weight);
  const double ratio = WeightedRms(dual.sigma, dual.weight) / WeightedRms(lbfgs.sigma, lbfgs.weight);
  // Both fit the same draws; they differ in lambda (kept, or moved to each
  // draw's CONSTR 1) and in where they stop, by a few per cent of a sigma,
  // well inside the 11 % by which 20 members' sigma scatters.
  EXPECT_GT(correlation, 0.99);
  EXPECT_NEAR(ratio, 1.0, 0.05);
  EXPECT_LT(2 * dual.forwardPerMember, lbfgs.forwardPerMember);
}

}  // namespace
