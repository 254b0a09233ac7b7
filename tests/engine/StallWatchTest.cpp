// The stall watch on courses of CONSTR that an iteration can take: it must
// stop a fit heading for a floor above 1, and never one that reaches 1, nor
// one still near its start.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/StallWatch.h"
#include "run/TestMessageCapture.h"

namespace {

struct Course {
  const char* name;
  StallRule rule;
  double start;                                 // CONSTR of the starting density
  std::function<double(double lambda)> constr;  // CONSTR at the end of a call at lambda
  double growth;                                // lambda per record
  int cyclesPerRecord;
  int records;
  int stallsAt;  // record at which it must stall, -1: never
};

int FirstStall(const Course& c) {
  StallWatch watch(c.rule, c.start);
  double lambda = 0.01;
  for (int k = 0; k < c.records; ++k, lambda *= c.growth)
    if (watch.Record((k + 1) * c.cyclesPerRecord, lambda, c.constr(lambda))) return k;
  return -1;
}

class StallCourses : public ::testing::TestWithParam<Course> {};

TEST_P(StallCourses, StallOnlyWhereOneIsNeverReached) { EXPECT_EQ(FirstStall(GetParam()), GetParam().stallsAt); }

// Power laws with and without a floor, as L-BFGS calls see them (lambda x2
// per call), and the cycles of ZSPA (lambda held).
INSTANTIATE_TEST_SUITE_P(
    Table, StallCourses,
    ::testing::Values(
        // Falls through 1 at lambda ~ 3: the watch must stay quiet all the way.
        Course{"ReachesOne", kLbfgsStallRule, 1e5, [](double l) { return 1.0 + 9.0 / (l * l); }, 2.0, 60, 12, -1},
        // A slow power (CONSTR - 1 ~ lambda^-0.3) still reaches 1.
        Course{"ReachesOneSlowly", kLbfgsStallRule, 1e5, [](double l) { return 0.5 + 20.0 * std::pow(l, -0.3); },
               2.0, 60, 40, -1},
        // Floor 2: found at once, but a stall only once CONSTR is within twice
        // of it (record 12, CONSTR 3.2) and seen again (record 13).
        Course{"FloorAtTwo", kLbfgsStallRule, 1e5, [](double l) { return 2.0 + 50.0 / l; }, 2.0, 60, 30, 13},
        // Calls that end early at small lambda: a power law with a little
        // bend, far above the floor it seems to have, must not stop.
        Course{"FarAboveAnApparentFloor", kLbfgsStallRule, 1e5,
               [](double l) { return 3.0 + 40.0 / std::pow(l, 1.5) * (1.0 + 0.3 * std::sin(std::log(l))); }, 1.4,
               20, 12, -1},
        // A flat course near the start is the small-lambda end, not a stall.
        Course{"FlatNearTheStart", kLbfgsStallRule, 60.0, [](double) { return 50.0; }, 2.0, 60, 30, -1},
        // Calls too close in lambda give no stretch at all.
        Course{"LambdaBarelyMoves", kLbfgsStallRule, 1e5, [](double) { return 3.0; }, 1.01, 60, 60, -1},
        // ZSPA: a plateau at 1.5 for thousands of cycles stalls once 1,000 cycles show it.
        Course{"ZspaPlateau", kZspaStallRule, 1e4, [](double) { return 1.5; }, 1.0, 1, 3000, 1000}),
    [](const ::testing::TestParamInfo<Course>& info) { return std::string(info.param.name); });

// ZSPA falling 1e-4 per cycle from 1.2 reaches 1 in 2,000 cycles.
TEST(StallWatch, ZspaSteadyFallIsNoStall) {
  StallWatch watch(kZspaStallRule, 1e4);
  for (int cycle = 1; cycle <= 1999; ++cycle) ASSERT_FALSE(watch.Record(cycle, 0.01, 1.2 - 1e-4 * cycle)) << cycle;
}

TEST(StallWatch, MessageNamesTheSmallestConstrAndTheScaleThatFitsIt) {
  StallWatch watch(kLbfgsStallRule, 1e5);
  double lambda = 0.01;
  bool stalled = false;
  for (int k = 0; k < 30 && !stalled; ++k, lambda *= 2.0)
    stalled = watch.Record(60 * (k + 1), lambda, 4.0 + 50.0 / lambda);
  ASSERT_TRUE(stalled);
  oska_test::MessageCapture capture;
  // scale_sigma 0.5 already (SCIO 4): the uncertainties are to grow by sqrt(CONSTR) from there.
  const double scale = ReportUnfittableData(watch, 600, lambda, 4.0f);
  EXPECT_NEAR(scale, 0.5 * std::sqrt(watch.BestConstr()), 1e-12);
  EXPECT_GT(watch.BestConstr(), 4.0);
  EXPECT_NE(capture.text().find("cannot be fitted at their standard uncertainties"), std::string::npos);
  char expected[64];
  std::snprintf(expected, sizeof expected, "(scale_sigma %.4g)", scale);
  EXPECT_NE(capture.text().find(expected), std::string::npos) << capture.text();
}

}  // namespace
