#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "TestProblems.h"
#include "lbfgs/BacktrackingSearch.h"

using namespace lbfgs_test;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Objective with scripted trial values (the last one repeats) and a constant
// gradient: enough to steer every exit of the search.
struct Scripted {
  std::vector<double> values;
  std::vector<double> gradient;  // written to g on every call
  int calls = 0;
  static double Evaluate(void* instance, const VectorXDMP&, VectorXDMP& g, int, double) {
    Scripted& s = *static_cast<Scripted*>(instance);
    g.CopyFrom(s.gradient.data());
    const size_t i = std::min(static_cast<size_t>(s.calls), s.values.size() - 1);
    ++s.calls;
    return s.values[i];
  }
};

// f = 0.5 |x|^2 with its gradient on every call (the Wolfe exits need it).
double HalfSquare(void* instance, const VectorXDMP& x, VectorXDMP& g, int, double) {
  ++*static_cast<int*>(instance);
  double f = 0.0;
  for (int s = 0; s < x.SegmentCount(); ++s)
    for (int i = 0; i < x.SegmentLength(s); ++i) {
      f += 0.5 * x.SegmentData(s)[i] * x.SegmentData(s)[i];
      g.SegmentData(s)[i] = x.SegmentData(s)[i];
    }
  return f;
}

// Start point, gradient and direction of one search on three segments.
struct SearchSetup {
  explicit SearchSetup(double gradientValue = 1.0, double directionValue = -1.0) {
    for (VectorXDMP* v : {&x, &g, &s, &xp})
      for (int length : lengths) v->AppendOwned(length);
    flatGradient.assign(n, gradientValue);
    std::vector<double> ones(n, 1.0), direction(n, directionValue);
    xp.CopyFrom(ones.data());
    x.CopyFrom(ones.data());
    g.CopyFrom(flatGradient.data());
    s.CopyFrom(direction.data());
  }
  std::vector<int> lengths{2, 1, 4};
  int n = 7;
  VectorXDMP x, g, s, xp;
  std::vector<double> flatGradient;
};

LbfgsParameters WithLineSearch(int lineSearch) {
  LbfgsParameters p = DriverParameters();
  p.lineSearch = lineSearch;
  return p;
}

}  // namespace

TEST(BacktrackingSearch, FirstTrialWithSufficientDecreaseIsAccepted) {
  SearchSetup setup;  // at x = 1 with g = x and s = -g
  int calls = 0;
  LbfgsCallbacks callbacks{&calls, setup.n, HalfSquare, nullptr};
  double f = 0.5 * setup.n, step = 0.25;
  EXPECT_EQ(BacktrackingSearch(setup.x, f, setup.g, setup.s, step, setup.xp, callbacks,
                               WithLineSearch(kLineSearchArmijo)),
            1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(step, 0.25);
  for (int i = 0; i < setup.n; ++i) EXPECT_EQ(setup.x.At(i), 0.75);
  EXPECT_EQ(f, 0.5 * 0.75 * 0.75 * setup.n);
}

// Each row: trial values returned in turn; f at the start is 0, g.s = -7,
// the first step 1. Expected result, evaluations and the step left behind.
struct ScriptCase {
  const char* name;
  std::vector<double> values;
  int lineSearch;
  double firstStep;
  double maxStep;
  int expected;
  int evaluations;
  double finalStep;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class BacktrackingScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(BacktrackingScript, FollowsTheExitRules) {
  const ScriptCase& c = GetParam();
  SearchSetup setup;
  Scripted script{c.values, setup.flatGradient};
  LbfgsCallbacks callbacks{&script, setup.n, Scripted::Evaluate, nullptr};
  LbfgsParameters parameters = WithLineSearch(c.lineSearch);
  parameters.maxStep = c.maxStep;
  double f = 0.0, step = c.firstStep;
  EXPECT_EQ(BacktrackingSearch(setup.x, f, setup.g, setup.s, step, setup.xp, callbacks, parameters), c.expected);
  EXPECT_EQ(script.calls, c.evaluations);
  EXPECT_DOUBLE_EQ(step, c.finalStep);
  // x is always the last trial point xp + step*s.
  if (script.calls > 0) {
    for (int i = 0; i < setup.n; ++i) EXPECT_DOUBLE_EQ(setup.x.At(i), 1.0 - step);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BacktrackingScript,
    ::testing::Values(ScriptCase{"NaNIsInsufficientDecrease", {kNaN, -1.0}, 1, 1.0, 1e20, 2, 2, 0.5},
                      ScriptCase{"InfinityIsInsufficientDecrease", {kInf, -1.0}, 1, 1.0, 1e20, 2, 2, 0.5},
                      ScriptCase{"MinusInfinityIsInsufficientDecrease", {-kInf, -1.0}, 1, 1.0, 1e20, 2, 2, 0.5},
                      // f must fall below 0 + step * 1e-4 * (-7): -6.9e-4 at step 1 is not enough
                      ScriptCase{"SmallDecreaseHalvesTheStep", {-6.9e-4, -1e-3}, 1, 1.0, 1e20, 2, 2, 0.5},
                      ScriptCase{
                          "FortyFailedTrials", {1.0}, 1, 1.0, 1e20, kLbfgsLineSearchLimit, 40, std::pow(0.5, 39)},
                      // tried: 1e-19, 5e-20, 2.5e-20, 1.25e-20, 6.25e-21 < minStep
                      ScriptCase{"StepBelowMinimum", {1.0}, 1, 1e-19, 1e20, kLbfgsStepBelowMin, 5, 6.25e-21},
                      // constant gradient: the Wolfe curvature test always fails, the step
                      // grows 1, 2.1, 4.41, 9.261, 19.4481 > 10
                      ScriptCase{"WolfeStepAboveMaximum", {-100.0}, 2, 1.0, 10.0, kLbfgsStepAboveMax, 5, 19.4481},
                      ScriptCase{"ZeroStep", {0.0}, 1, 0.0, 1e20, kLbfgsNonPositiveStep, 0, 0.0},
                      ScriptCase{"NegativeStep", {0.0}, 1, -1.0, 1e20, kLbfgsNonPositiveStep, 0, -1.0}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

TEST(BacktrackingSearch, RejectsNonDescentDirectionBeforeAnyEvaluation) {
  for (double direction : {1.0, kNaN, -kInf}) {
    SCOPED_TRACE(direction);
    SearchSetup setup(1.0, direction);  // g.s = 7, NaN or -infinity
    Scripted script{{-1.0}, setup.flatGradient};
    LbfgsCallbacks callbacks{&script, setup.n, Scripted::Evaluate, nullptr};
    double f = 0.0, step = 1.0;
    EXPECT_EQ(BacktrackingSearch(setup.x, f, setup.g, setup.s, step, setup.xp, callbacks,
                                 WithLineSearch(kLineSearchArmijo)),
              kLbfgsNotDescent);
    EXPECT_EQ(script.calls, 0);
  }
}

// On f = 0.5|x|^2 from x = 1 along s = -1 a trial step of 1.95 overshoots
// to x = -0.95: sufficient decrease, slope g.s = +0.95*7. Armijo and Wolfe
// accept it; strong Wolfe (|slope| > 0.9*7) halves to 0.975 and accepts.
TEST(BacktrackingSearch, WolfeExitsReadTheSlopeAtTheTrialPoint) {
  struct Row {
    int lineSearch;
    int evaluations;
    double step;
  };
  for (const Row& row :
       {Row{kLineSearchArmijo, 1, 1.95}, Row{kLineSearchWolfe, 1, 1.95}, Row{kLineSearchStrongWolfe, 2, 0.975}}) {
    SCOPED_TRACE(row.lineSearch);
    SearchSetup setup;
    int calls = 0;
    LbfgsCallbacks callbacks{&calls, setup.n, HalfSquare, nullptr};
    double f = 0.5 * setup.n, step = 1.95;
    EXPECT_EQ(
        BacktrackingSearch(setup.x, f, setup.g, setup.s, step, setup.xp, callbacks, WithLineSearch(row.lineSearch)),
        row.evaluations);
    EXPECT_EQ(step, row.step);
  }
}
