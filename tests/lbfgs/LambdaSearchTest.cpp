#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "lbfgs/LambdaSearch.h"
#include "lbfgs/LbfgsDriver.h"
#include "run/TestMessageCapture.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A residual with a record of every point it was evaluated at.
struct Traced {
  std::function<double(double)> f;
  std::vector<double> points;
  static double Call(void* instance, double lambda) {
    Traced& t = *static_cast<Traced*>(instance);
    t.points.push_back(lambda);
    return t.f(lambda);
  }
};

struct RootCase {
  std::string name;
  std::function<double(double)> f;
  double start;
  double root;
};

class KnownRoots : public ::testing::TestWithParam<RootCase> {};

TEST_P(KnownRoots, FindsTheRootAndLeavesItInLambda) {
  const RootCase& c = GetParam();
  Traced t{c.f, {}};
  double lambda = c.start;
  const double result = SolveForLambda(&Traced::Call, &t, lambda, 1e-4, 4.0);
  EXPECT_EQ(result, lambda);
  // Tolerance 1e-4 on the residual or on the relative bracket width.
  EXPECT_NEAR(result, c.root, 1e-3 * c.root) << "after " << t.points.size() << " evaluations";
  EXPECT_LT(t.points.size(), 60u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KnownRoots,
    ::testing::Values(
        // Bracketed at once: root between lambda and 4 lambda.
        RootCase{"LogAboveStart", [](double x) { return std::log(x / 3.0); }, 1.0, 3.0},
        // Downward bracketing over several factors of 4.
        RootCase{"FarBelowStart", [](double x) { return std::log(x) + 7.0; }, 1.0, std::exp(-7.0)},
        // Upward bracketing over several factors of 4.
        RootCase{"FarAboveStart", [](double x) { return 1.0 - std::sqrt(x / 500.0); }, 1.0, 500.0},
        // A straight line: the parabola through three points degenerates.
        RootCase{"StraightLine", [](double x) { return 2.0 * x - 5.0; }, 1.0, 2.5},
        // The parabola itself: its lower root is the answer.
        RootCase{"Parabola", [](double x) { return (x - 10.0) * (x - 20.0) / 100.0; }, 1.0, 10.0},
        // Falls towards a pole above the root: values beyond it are NaN.
        RootCase{"NaNBeyondASingularity", [](double x) { return std::log(3.5 - x); }, 1.0, 2.5},
        // Shaped like the lambda residual: ln of a sum of exponentials minus a mean.
        RootCase{"LogSumExp",
                 [](double x) { return std::log(0.5 * std::exp(-x * 0.3) + 0.5 * std::exp(x * 0.1)) + 0.02; }, 1.0,
                 0.2087093934}),
    [](const ::testing::TestParamInfo<RootCase>& info) { return info.param.name; });

TEST(SolveForLambda, StartWithinToleranceCostsOneEvaluation) {
  Traced t{[](double x) { return (x - 2.0) * 1e-5; }, {}};
  double lambda = 2.5;
  EXPECT_EQ(SolveForLambda(&Traced::Call, &t, lambda), 2.5);
  EXPECT_EQ(lambda, 2.5);
  EXPECT_EQ(t.points.size(), 1u);
}

// f(4 lambda) is infinite: the point a quarter of the way from lambda
// towards it is tried, then nearer ones while still infinite, before any
// interpolation.
TEST(SolveForLambda, InfiniteAtFourLambdaIsRepairedBeforeInterpolating) {
  Traced t{[](double x) { return x < 1.5 ? std::log(1.5 - x) + 0.0 : std::numeric_limits<double>::infinity(); },
           {}};
  double lambda = 1.0;
  const double result = SolveForLambda(&Traced::Call, &t, lambda);
  ASSERT_GE(t.points.size(), 5u);
  EXPECT_EQ(t.points[0], 1.0);
  EXPECT_EQ(t.points[1], 0.25);
  EXPECT_EQ(t.points[2], 4.0);
  EXPECT_EQ(t.points[3], 1.0 + 3.0 / 4.0);           // still infinite
  EXPECT_EQ(t.points[4], 1.0 + (1.75 - 1.0) / 4.0);  // finite: 1.1875
  EXPECT_NEAR(result, 0.5, 1e-3);
}

// The repaired value still falls without a change of sign: the search goes
// on upwards but stays below the point known to be infinite, so the three
// points keep their order and the root beyond the first repair is found.
TEST(SolveForLambda, UpwardBracketingAfterARepairKeepsItsOrder) {
  const double pole = 4.0;
  Traced t{[&](double x) { return x < pole ? std::log(3.5 - x) : std::numeric_limits<double>::infinity(); }, {}};
  double lambda = 1.0;
  const double result = SolveForLambda(&Traced::Call, &t, lambda);
  EXPECT_NEAR(result, 2.5, 1e-3);
  // After the bracketing points 0.25, 1 and 4 nothing goes past the pole.
  for (size_t i = 3; i < t.points.size(); ++i) EXPECT_LT(t.points[i], pole) << "point " << i;
}

TEST(SolveForLambda, CandidateOutsideTheBracketPrintsOnceAndKeepsTheBestPoint) {
  // Not finite below 0.5: the lower point gives NaN and the parabola has no
  // usable candidate.
  Traced t{[](double x) { return x < 0.5 ? kNaN : x - 3.0; }, {}};
  double lambda = 1.0;
  oska_test::MessageCapture captured;
  const double result = SolveForLambda(&Traced::Call, &t, lambda);
  EXPECT_EQ(result, 1.0);
  EXPECT_EQ(lambda, 1.0);
  EXPECT_EQ(captured.text(), "Oops! Something is wrong! (d<0)\n");
  EXPECT_EQ(t.points.size(), 3u);
}

TEST(SolveForLambda, NeverFiniteEndsWithAMessage) {
  Traced t{[](double) { return kNaN; }, {}};
  double lambda = 1.0;
  oska_test::MessageCapture captured;
  SolveForLambda(&Traced::Call, &t, lambda);
  EXPECT_NE(captured.text().find("found no root"), std::string::npos);
  EXPECT_LE(t.points.size(), 300u);
}

struct UpdateCase {
  std::string name;
  double constr, jsC;
  double factor;  // lambda' = lambda * factor
};

class LambdaUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(LambdaUpdate, ScalesLambda) {
  const UpdateCase& c = GetParam();
  const double q = 0.25;
  const double updated = UpdatedInverseLambda(q, c.constr, c.jsC);
  EXPECT_NEAR((1.0 / updated) / (1.0 / q), c.factor, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Table, LambdaUpdate,
                         ::testing::Values(UpdateCase{"FarAboveOneIsCappedAt1_4", 4.0, 0.0, 1.4},
                                           UpdateCase{"SlightlyAboveOneGrowsByF", 1.21, 0.0, 1.0 + 0.6 * 0.1},
                                           UpdateCase{"BelowOneShrinksByF", 0.81, 0.0, 0.94},
                                           UpdateCase{"AtOneStays", 1.0, 0.0, 1.0},
                                           UpdateCase{"ParameterCDampens", 4.0, 0.5, 1.3},
                                           UpdateCase{"ParameterCOneFreezes", 9.0, 1.0, 1.0},
                                           UpdateCase{"NaNConstrKeepsLambda", kNaN, 0.0, 1.0},
                                           UpdateCase{"FactorBelowZeroKeepsLambda", 9.0, 3.0, 1.0}),
                         [](const ::testing::TestParamInfo<UpdateCase>& info) { return info.param.name; });

}  // namespace
