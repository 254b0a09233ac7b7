// When ZSPA hands a run over to L-BFGS: only when, at the rate of fall of
// ln CONSTR over the last window, reaching 1 would take the run past its
// budget; never for a course that gets there in time.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/HandoverWatch.h"

namespace {

struct HandoverCourse {
  const char* name;
  std::function<double(int cycle)> constr;
  int maxCycles;
  int handsOverAt;  // -1: never within maxCycles
};

int FirstHandover(const HandoverCourse& c) {
  HandoverWatch watch(HandoverRule{50, 600, 1.0}, c.maxCycles);
  for (int cycle = 1; cycle <= c.maxCycles; ++cycle)
    if (watch.Record(cycle, c.constr(cycle))) return cycle;
  return -1;
}

class HandoverCourses : public ::testing::TestWithParam<HandoverCourse> {};

TEST_P(HandoverCourses, HandOverOnlyWhenOneIsOutOfReach) {
  EXPECT_EQ(FirstHandover(GetParam()), GetParam().handsOverAt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandoverCourses,
    ::testing::Values(
        // ln CONSTR falls by 0.03 a cycle from 1e4: 1 near cycle 307.
        HandoverCourse{"FastGeometricFall", [](int k) { return 1e4 * std::exp(-0.03 * k); }, 1000, -1},
        // 0.01 a cycle from 1e4: 1 near cycle 921, past the budget of 600, seen
        // at the first measured window (cycle 51).
        HandoverCourse{"SlowGeometricFall", [](int k) { return 1e4 * std::exp(-0.01 * k); }, 1000, 51},
        // The slowing tail of a real refinement file, 1 + 20 / k: 1.2 at cycle
        // 100, but within 0.01 of 1 only at cycle 2,000; the rate over the
        // window shows it once the projection passes the budget.
        HandoverCourse{"SlowTail", [](int k) { return 1.0 + 20.0 / k; }, 5000, 321},
        // No fall over a whole window.
        HandoverCourse{"Plateau", [](int) { return 3.0; }, 1000, 51},
        // A rise (a rejected lambda, a worse fit): hands over too.
        HandoverCourse{"Rising", [](int k) { return 2.0 + 0.001 * k; }, 1000, 51},
        // At or below 1 nothing is left to hand over.
        HandoverCourse{"AlreadyFitted", [](int) { return 0.98; }, 1000, -1},
        // The run's own limit is the budget when it is smaller: 0.03 a cycle
        // from 1e4 needs 307 cycles, more than a limit of 200 allows.
        HandoverCourse{"CycleLimitBelowTheBudget", [](int k) { return 1e4 * std::exp(-0.03 * k); }, 200, 51},
        // Not-a-number and zero CONSTR are not measured.
        HandoverCourse{"NotFinite", [](int) { return std::nan(""); }, 200, -1}),
    [](const ::testing::TestParamInfo<HandoverCourse>& info) { return std::string(info.param.name); });

}  // namespace
