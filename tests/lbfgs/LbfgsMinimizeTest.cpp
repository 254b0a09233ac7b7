#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>

#include "TestProblems.h"
#include "lbfgs/LbfgsMinimize.h"

using namespace lbfgs_test;

namespace {

struct RunResult {
  std::vector<double> x;
  std::vector<std::vector<double>> iterates;
  int iterations = 0;
  int finalStatus = 0;
  int protocolErrors = 0;
};

// Runs the minimiser like the MEM driver does: a new call after every
// line-search failure, until the gradient test is met.
RunResult Solve(const Problem& problem, const std::vector<double>& start, int segments, double tolerance) {
  const int n = static_cast<int>(start.size());
  SegmentedPoint point(start, UnequalSplit(n, segments));
  Harness harness(problem, n);
  LbfgsParameters parameters = DriverParameters();
  parameters.gradientTolerance = tolerance;
  double value = 0.0;
  RunResult result;
  for (int call = 0; call < 200; ++call) {
    result.finalStatus = harness.Minimize(point, value, parameters);
    if (result.finalStatus >= 0) break;
  }
  result.x = point.storage;
  result.iterates = harness.iterates;
  result.iterations = harness.iterations;
  result.protocolErrors = harness.protocolErrors;
  return result;
}

double MaxRelativeDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double worst = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double scale = std::max({std::fabs(a[i]), std::fabs(b[i]), 1e-3});
    worst = std::max(worst, std::fabs(a[i] - b[i]) / scale);
  }
  return worst;
}

// Every segmentation reaches `minimum` and follows the one-segment run for
// the first 20 iterations.
void ExpectSegmentationIndependent(const Problem& problem, const std::vector<double>& start,
                                   const std::vector<double>& minimum, double tolerance, double minimumAccuracy) {
  const RunResult reference = Solve(problem, start, 1, tolerance);
  ASSERT_EQ(reference.iterates.size(), 20u);
  for (int segments : {1, 3, 8}) {
    SCOPED_TRACE(segments);
    const RunResult run = Solve(problem, start, segments, tolerance);
    EXPECT_EQ(run.finalStatus, kLbfgsGradientMet);
    EXPECT_EQ(run.protocolErrors, 0);
    EXPECT_LT(MaxRelativeDifference(run.x, minimum), minimumAccuracy);
    ASSERT_EQ(run.iterates.size(), 20u);
    for (size_t k = 0; k < run.iterates.size(); ++k)
      EXPECT_LT(MaxRelativeDifference(run.iterates[k], reference.iterates[k]), 1e-10) << "iteration " << k + 1;
  }
}

// A plain one-array L-BFGS with Armijo backtracking, written straight from
// the textbook recursion: the segmented minimiser must follow it.
std::vector<std::vector<double>> ReferenceIterates(const Problem& problem, std::vector<double> x, int m,
                                                   int iterations) {
  const size_t n = x.size();
  auto dot = [](const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
  };
  std::vector<double> g(n), d(n), trial(n), gTrial(n);
  std::vector<std::vector<double>> s, y, result;  // oldest pair first
  problem.Gradient(x, g);
  double f = problem.Value(x);
  double step = 1.0 / std::sqrt(dot(g, g));
  for (size_t i = 0; i < n; ++i) d[i] = -g[i];
  while (static_cast<int>(result.size()) < iterations) {
    const double slope = dot(g, d);
    double trialValue = 0.0;
    for (;;) {
      for (size_t i = 0; i < n; ++i) trial[i] = x[i] + step * d[i];
      trialValue = problem.Value(trial);
      if (trialValue <= f + 1e-4 * step * slope) break;
      step *= 0.5;
    }
    problem.Gradient(trial, gTrial);
    std::vector<double> sk(n), yk(n);
    for (size_t i = 0; i < n; ++i) {
      sk[i] = trial[i] - x[i];
      yk[i] = gTrial[i] - g[i];
    }
    s.push_back(sk);
    y.push_back(yk);
    if (static_cast<int>(s.size()) > m) {
      s.erase(s.begin());
      y.erase(y.begin());
    }
    x = trial;
    g = gTrial;
    f = trialValue;
    result.push_back(x);
    // d = -H g by the two-loop recursion, H0 = (s.y / y.y) of the newest pair
    std::vector<double> q(n), alpha(s.size());
    for (size_t i = 0; i < n; ++i) q[i] = -g[i];
    for (size_t j = s.size(); j-- > 0;) {
      alpha[j] = dot(s[j], q) / dot(y[j], s[j]);
      for (size_t i = 0; i < n; ++i) q[i] -= alpha[j] * y[j][i];
    }
    const double gamma = dot(y.back(), s.back()) / dot(y.back(), y.back());
    for (double& v : q) v *= gamma;
    for (size_t j = 0; j < s.size(); ++j) {
      const double beta = dot(y[j], q) / dot(y[j], s[j]);
      for (size_t i = 0; i < n; ++i) q[i] += (alpha[j] - beta) * s[j][i];
    }
    d = q;
    step = 1.0;
  }
  return result;
}

}  // namespace

// History 3 makes the ring of pairs wrap several times in 25 iterations.
TEST(LbfgsMinimize, FollowsTheTextbookRecursion) {
  const int n = 60;
  Rosenbrock problem;
  const std::vector<double> start = Rosenbrock::Start(n);
  const auto expected = ReferenceIterates(problem, start, 3, 25);
  SegmentedPoint point(start, UnequalSplit(n, 3));
  Harness harness(problem, n);
  harness.recordIterations = 25;
  harness.stopAtIteration = 25;
  harness.stopCode = kLbfgsStop;
  LbfgsParameters parameters = DriverParameters();
  parameters.historySize = 3;
  double value = 0.0;
  ASSERT_EQ(harness.Minimize(point, value, parameters), kLbfgsStop);
  ASSERT_EQ(harness.iterates.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k)
    EXPECT_LT(MaxRelativeDifference(harness.iterates[k], expected[k]), 1e-9) << "iteration " << k + 1;
}

TEST(LbfgsMinimize, QuadraticSameMinimumAndIteratesForEverySegmentation) {
  const int n = 500;
  Quadratic problem(n);
  ExpectSegmentationIndependent(problem, std::vector<double>(n, 0.0), problem.center, 1e-10, 1e-8);
}

TEST(LbfgsMinimize, RosenbrockSameMinimumAndIteratesForEverySegmentation) {
  const int n = 100;
  ExpectSegmentationIndependent(Rosenbrock(), Rosenbrock::Start(n), std::vector<double>(n, 1.0), 1e-8, 1e-5);
}

// The per-tile sums are added in tile order by one thread, so neither the
// number of threads nor a split into whole tiles (the engine's blocks, one
// per thread) may change a single bit of the iterates. The problem is large
// enough for the operations to run on a full team.
TEST(LbfgsMinimize, IteratesDoNotDependOnThreadCount) {
  const int n = 40000;
  const int tile = VectorXDMP::kTileLength;
  const int saved = omp_get_max_threads();
  std::vector<std::vector<std::vector<double>>> iterates;
  for (int threads : {1, 2, 3, 8}) {
    omp_set_num_threads(threads);
    Rosenbrock problem;
    // One segment per thread, each a whole number of tiles but the last.
    std::vector<int> split;
    const int tiles = (n + tile - 1) / tile;
    for (int t = 0; t < threads; ++t) {
      const int first = t * tiles / threads * tile;
      split.push_back(std::min(n, (t + 1) * tiles / threads * tile) - first);
    }
    SegmentedPoint point(Rosenbrock::Start(n), split);
    Harness harness(problem, n);
    harness.stopAtIteration = 20;
    harness.stopCode = kLbfgsStop;
    double value = 0.0;
    EXPECT_EQ(harness.Minimize(point, value, DriverParameters()), kLbfgsStop);
    iterates.push_back(harness.iterates);
  }
  omp_set_num_threads(saved);
  ASSERT_EQ(iterates[0].size(), 20u);
  for (size_t r = 1; r < iterates.size(); ++r) EXPECT_TRUE(iterates[r] == iterates[0]) << r;
}

TEST(LbfgsMinimize, LineSearchFailureRestoresLastAcceptedPoint) {
  const int n = 40;
  Quadratic problem(n);
  SegmentedPoint point(std::vector<double>(n, 0.0), UnequalSplit(n, 3));
  Harness harness(problem, n);
  harness.poisonAfterIteration = 2;  // every trial of iteration 3 gives NaN
  double value = 0.0;
  const int status = harness.Minimize(point, value, DriverParameters());

  EXPECT_EQ(status, kLbfgsLineSearchLimit);
  ASSERT_EQ(harness.iterates.size(), 2u);
  EXPECT_EQ(point.storage, harness.iterates[1]);
  std::vector<double> gradient(n), g(n);
  problem.Gradient(harness.iterates[1], gradient);
  point.g.CopyTo(g.data());
  EXPECT_EQ(g, gradient);  // no NaN left from the trials
  EXPECT_EQ(value, problem.Value(harness.iterates[1]));
  EXPECT_EQ(harness.lastStep, 0.0);  // re-evaluated with value and gradient
  EXPECT_EQ(harness.flatX, harness.iterates[1]);
}

TEST(LbfgsMinimize, ProgressCallbackEndsTheCallWithItsCode) {
  for (int code : {1, -1, -997, 42}) {  // stop, restart, cycle limit, any other
    SCOPED_TRACE(code);
    Quadratic problem(30);
    SegmentedPoint point(std::vector<double>(30, 0.0), UnequalSplit(30, 3));
    Harness harness(problem, 30);
    harness.stopAtIteration = 3;
    harness.stopCode = code;
    double value = 0.0;
    EXPECT_EQ(harness.Minimize(point, value, DriverParameters()), code);
    EXPECT_EQ(harness.iterations, 3);
    EXPECT_EQ(value, harness.lastValue);
    EXPECT_EQ(value, problem.Value(point.storage));
  }
}

// A harness whose progress callback moves the quadratic's minimum (and
// raises its value) at one iteration and reports the objective changed.
struct ChangingHarness : Harness {
  ChangingHarness(Quadratic& p, int n) : Harness(p, n), target(p) {}
  static int Progress(void* instance, const VectorXDMP& x, const VectorXDMP& g, double value, double xNorm,
                      double gNorm, double step, int n, int k, int ls) {
    ChangingHarness& h = *static_cast<ChangingHarness*>(instance);
    Harness::Progress(instance, x, g, value, xNorm, gNorm, step, n, k, ls);
    if (k != h.changeAt) return 0;
    for (size_t i = 0; i < h.target.center.size(); ++i) h.target.center[i] += 0.5 * std::cos(0.21 * i);
    h.target.shift += 50.0;
    h.iterationsBefore = h.iterations;
    return kLbfgsObjectiveChanged;
  }
  int Minimize(SegmentedPoint& point, double& value, const LbfgsParameters& parameters) {
    return LbfgsMinimize(static_cast<int>(point.x.Length()), point.x, point.g, value, Evaluate, Progress, this,
                         parameters);
  }
  Quadratic& target;
  int changeAt = -1;
  int iterationsBefore = 0;
};

// The objective changes under the minimiser: it goes on to the new minimum
// within the same call, with the new values (the relative-decrease test
// must not compare them with the old, lower ones).
TEST(LbfgsMinimize, ChangedObjectiveIsFollowedWithinTheCall) {
  const int n = 200;
  LbfgsParameters parameters = DriverParameters();
  parameters.gradientTolerance = 1e-10;
  parameters.pastDistance = 3;
  parameters.decreaseTolerance = 0.0;  // stops only on an increase, as a stale value would give
  const int changeAt = 8;

  Quadratic problem(n);
  SegmentedPoint point(std::vector<double>(n, 0.0), UnequalSplit(n, 3));
  ChangingHarness harness(problem, n);
  harness.changeAt = changeAt;
  double value = 0.0;
  EXPECT_EQ(harness.Minimize(point, value, parameters), kLbfgsGradientMet);
  ASSERT_EQ(harness.iterationsBefore, changeAt);
  EXPECT_EQ(harness.protocolErrors, 0);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(point.storage[i], problem.center[i], 1e-8) << i;
  EXPECT_EQ(value, problem.Value(point.storage));
}

// A change at the last allowed iteration: the call ends at the limit with
// the value and gradient of the new objective.
TEST(LbfgsMinimize, ChangeAtTheIterationLimitHandsBackTheNewGradient) {
  const int n = 30;
  LbfgsParameters parameters = DriverParameters();
  parameters.maxIterations = 5;
  Quadratic problem(n);
  SegmentedPoint point(std::vector<double>(n, 0.0), UnequalSplit(n, 3));
  ChangingHarness harness(problem, n);
  harness.changeAt = 5;
  double value = 0.0;
  EXPECT_EQ(harness.Minimize(point, value, parameters), kLbfgsIterationLimit);
  std::vector<double> expected(n), g(n);
  problem.Gradient(point.storage, expected);
  point.g.CopyTo(g.data());
  EXPECT_EQ(g, expected);
  EXPECT_EQ(value, problem.Value(point.storage));
}

TEST(LbfgsMinimize, MaxIterationsGivesIterationLimit) {
  Quadratic problem(30);
  SegmentedPoint point(std::vector<double>(30, 0.0), UnequalSplit(30, 3));
  Harness harness(problem, 30);
  LbfgsParameters parameters = DriverParameters();
  parameters.maxIterations = 5;
  double value = 0.0;
  EXPECT_EQ(harness.Minimize(point, value, parameters), kLbfgsIterationLimit);
  EXPECT_EQ(harness.iterations, 5);
}

// With a negative objective the relative decrease must be measured against
// |Q|; a signed division would stop at k = pastDistance whatever the progress.
TEST(LbfgsMinimize, RelativeDecreaseTestWorksForNegativeObjective) {
  const int n = 200;
  Quadratic problem(n, -1000.0);
  SegmentedPoint point(std::vector<double>(n, 0.0), UnequalSplit(n, 3));
  Harness harness(problem, n);
  LbfgsParameters parameters = DriverParameters();
  parameters.gradientTolerance = 0.0;
  parameters.pastDistance = 3;
  parameters.decreaseTolerance = 1e-9;
  double value = 0.0;
  EXPECT_EQ(harness.Minimize(point, value, parameters), kLbfgsStop);
  EXPECT_GT(harness.iterations, 3);
  EXPECT_LT(value - problem.shift, 1e-5 * std::fabs(problem.shift));
}

TEST(LbfgsMinimize, StationaryStartEndsWithGradientMetAfterOneEvaluation) {
  const int n = 20;
  Quadratic problem(n);
  SegmentedPoint point(problem.center, UnequalSplit(n, 3));  // exactly zero gradient
  Harness harness(problem, n);
  double value = 1.0;
  EXPECT_EQ(harness.Minimize(point, value, DriverParameters()), kLbfgsGradientMet);
  EXPECT_EQ(harness.evaluations, 1);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(point.storage, problem.center);
}

TEST(LbfgsMinimize, RejectsBadArgumentsBeforeAnyEvaluation) {
  Quadratic problem(10);
  Harness harness(problem, 10);
  SegmentedPoint point(std::vector<double>(10, 0.0), {4, 6});
  VectorXDMP otherG;
  otherG.AppendOwned(5);
  otherG.AppendOwned(5);  // same length, other segmentation
  VectorXDMP emptyX, emptyG;
  double value = 0.0;
  const LbfgsParameters parameters = DriverParameters();
  EXPECT_EQ(LbfgsMinimize(10, point.x, otherG, value, Harness::Evaluate, Harness::Progress, &harness, parameters),
            kLbfgsInvalidVectors);
  EXPECT_EQ(LbfgsMinimize(10, emptyX, emptyG, value, Harness::Evaluate, Harness::Progress, &harness, parameters),
            kLbfgsInvalidVectors);
  EXPECT_EQ(LbfgsMinimize(10, point.x, point.g, value, nullptr, Harness::Progress, &harness, parameters),
            kLbfgsInvalidVectors);
  EXPECT_EQ(LbfgsMinimize(0, point.x, point.g, value, Harness::Evaluate, Harness::Progress, &harness, parameters),
            kLbfgsInvalidN);
  EXPECT_EQ(harness.evaluations, 0);
}
