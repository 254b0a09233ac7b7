/*
 * Checks, case by case, which code ValidateLbfgsParameters returns for a given n and parameter
 * set. Each table entry starts from the Armijo baseline, applies its own change through a lambda,
 * and names the code it expects: 0 or kLbfgsGradientMet for accepted sets, and a negative number
 * unique to the failing field otherwise.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>

#include "lbfgs/LbfgsParameters.h"

namespace {

// One table row: the test name, the n passed to validation, the edit applied to the baseline, and
// the expected return code.
struct ValidationCase {
  const char* name;
  int n;
  std::function<void(LbfgsParameters&)> change;
  int expected;
};

// GoogleTest calls this to print a failing parameter, so a failure shows the case name and not the
// raw bytes of the struct.
void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.name; }

// A NaN tolerance has to be rejected on its own, because every comparison with NaN is false and a
// plain sign check would not catch it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The baseline uses Armijo backtracking, so curvatureFactor is not checked unless a case switches
// to a Wolfe search, as CurvatureIgnoredForArmijo shows.
LbfgsParameters Armijo() {
  LbfgsParameters p;
  p.lineSearch = kLineSearchArmijo;
  return p;
}

}  // namespace

class ParameterValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(ParameterValidation, GivesTheCodeOfTheOffendingField) {
  const ValidationCase& c = GetParam();
  LbfgsParameters p = Armijo();
  c.change(p);
  EXPECT_EQ(ValidateLbfgsParameters(c.n, p), c.expected);
}

// The name generator turns each case name into the test name, so names must stay unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterValidation,
    ::testing::
        Values(
            ValidationCase{"DriverValues", 10, [](LbfgsParameters&) {}, kLbfgsGradientMet},
            ValidationCase{"WolfeAndStrongWolfe", 10,
                           [](LbfgsParameters& p) { p.lineSearch = kLineSearchStrongWolfe; }, 0},
            ValidationCase{"NZero", 0, [](LbfgsParameters&) {}, -1020},
            ValidationCase{"HistoryZero", 10, [](LbfgsParameters& p) { p.historySize = 0; }, -1019},
            ValidationCase{"GradientToleranceNegative", 10, [](LbfgsParameters& p) { p.gradientTolerance = -1e-9; },
                           -1017},
            ValidationCase{"GradientToleranceNaN", 10, [](LbfgsParameters& p) { p.gradientTolerance = kNaN; },
                           -1017},
            ValidationCase{"PastDistanceNegative", 10, [](LbfgsParameters& p) { p.pastDistance = -1; }, -1016},
            ValidationCase{"DecreaseToleranceNegative", 10, [](LbfgsParameters& p) { p.decreaseTolerance = -1.0; },
                           -1015},
            ValidationCase{"MoreThuenteDefault", 10, [](LbfgsParameters& p) { p.lineSearch = 0; }, -1014},
            ValidationCase{"UnknownLineSearch", 10, [](LbfgsParameters& p) { p.lineSearch = 4; }, -1014},
            ValidationCase{"OrthantWise", 10,
                           [](LbfgsParameters& p) {
                             // An L1 weight with a Wolfe search is rejected under the line-search
                             // code -1014, not under an L1 code.
                             p.l1Weight = 1.0;
                             p.lineSearch = kLineSearchWolfe;
                           },
                           -1014},
            ValidationCase{"MinStepNegative", 10, [](LbfgsParameters& p) { p.minStep = -1.0; }, -1013},
            ValidationCase{"MaxStepBelowMinStep", 10, [](LbfgsParameters& p) { p.maxStep = 0.5 * p.minStep; },
                           -1012},
            ValidationCase{"DecreaseFactorNegative", 10, [](LbfgsParameters& p) { p.decreaseFactor = -1e-4; },
                           -1011},
            ValidationCase{"CurvatureNotAboveDecreaseForWolfe", 10,
                           [](LbfgsParameters& p) {
                             // For Wolfe the curvature factor must be strictly above the decrease
                             // factor, so equality fails with -1010.
                             p.lineSearch = kLineSearchWolfe;
                             p.curvatureFactor = p.decreaseFactor;
                           },
                           -1010},
            ValidationCase{"CurvatureOneForStrongWolfe", 10,
                           [](LbfgsParameters& p) {
                             // For strong Wolfe the curvature factor must stay below 1, so the
                             // value 1.0 itself is rejected.
                             p.lineSearch = kLineSearchStrongWolfe;
                             p.curvatureFactor = 1.0;
                           },
                           -1010},
            ValidationCase{"CurvatureIgnoredForArmijo", 10, [](LbfgsParameters& p) { p.curvatureFactor = 5.0; }, 0},
            ValidationCase{"CurvatureToleranceNegative", 10,
                           [](LbfgsParameters& p) { p.curvatureTolerance = -0.1; }, -1009},
            ValidationCase{"StepToleranceNegative", 10, [](LbfgsParameters& p) { p.stepTolerance = -1.0; }, -1008},
            ValidationCase{"MaxLineSearchZero", 10, [](LbfgsParameters& p) { p.maxLineSearch = 0; }, -1007},
            ValidationCase{"L1WeightNegative", 10, [](LbfgsParameters& p) { p.l1Weight = -1.0; }, -1006},
            ValidationCase{"L1StartNegative", 10, [](LbfgsParameters& p) { p.l1Start = -1; }, -1005},
            ValidationCase{"L1StartAboveN", 10, [](LbfgsParameters& p) { p.l1Start = 11; }, -1005},
            ValidationCase{"L1StartAtN", 10, [](LbfgsParameters& p) { p.l1Start = 10; }, 0},
            ValidationCase{"L1EndAboveN", 10, [](LbfgsParameters& p) { p.l1End = 11; }, -1004},
            // With several errors the code of the lowest-numbered
            // check wins.
            ValidationCase{
                "FirstErrorWins", 0,
                [](LbfgsParameters& p) {
                  p.maxLineSearch = 0;
                  p.gradientTolerance = -1.0;
                },
                -1020}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return info.param.name; });
