/*
 * Checks a parameter record before a run and turns a run's status into a console phrase.
 * ValidateLbfgsParameters tests the fields in a fixed order and returns the code of the first that
 * fails, or zero when all pass. Each range test is written so that NaN fails it, since NaN makes
 * every comparison false.
 */
#include "lbfgs/LbfgsParameters.h"

namespace {

// True for x >= 0; false for negative values and NaN.
bool NonNegative(double x) { return x >= 0.0; }

// The two Wolfe selectors are the ones whose curvatureFactor is checked.
bool UsesWolfeExit(int lineSearch) {
  return lineSearch == kLineSearchWolfe || lineSearch == kLineSearchStrongWolfe;
}

}  // namespace

int ValidateLbfgsParameters(int n, const LbfgsParameters& p) {
  if (n < 1) return kLbfgsInvalidN;
  // The history is a ring of m pairs; m < 1 leaves no room for the newest.
  if (p.historySize < 1) return kLbfgsInvalidHistorySize;
  if (!NonNegative(p.gradientTolerance)) return kLbfgsInvalidGradientTolerance;
  if (p.pastDistance < 0) return kLbfgsInvalidPastDistance;
  if (!NonNegative(p.decreaseTolerance)) return kLbfgsInvalidDecreaseTolerance;
  const bool backtracking = p.lineSearch == kLineSearchArmijo || UsesWolfeExit(p.lineSearch);
  // A positive l1Weight ends here, so the later l1Weight test only catches negative values and NaN
  // (NaN > 0 is false, so NaN passes this line).
  if (!backtracking || p.l1Weight > 0.0) return kLbfgsInvalidLineSearch;
  if (!NonNegative(p.minStep)) return kLbfgsInvalidMinStep;
  // Equal bounds pass; a NaN maxStep or one below minStep fails.
  if (!(p.maxStep >= p.minStep)) return kLbfgsInvalidMaxStep;
  if (!NonNegative(p.decreaseFactor)) return kLbfgsInvalidDecreaseFactor;
  // With the defaults, 1e-4 < 0.9 < 1 passes; a curvatureFactor of 1.0 fails. The Armijo search
  // skips this test.
  if (UsesWolfeExit(p.lineSearch) && !(p.curvatureFactor > p.decreaseFactor && p.curvatureFactor < 1.0))
    return kLbfgsInvalidCurvatureFactor;
  if (!NonNegative(p.curvatureTolerance)) return kLbfgsInvalidCurvatureTolerance;
  if (!NonNegative(p.stepTolerance)) return kLbfgsInvalidStepTolerance;
  if (p.maxLineSearch <= 0) return kLbfgsInvalidMaxLineSearch;
  if (!NonNegative(p.l1Weight)) return kLbfgsInvalidL1Weight;
  if (p.l1Start < 0 || p.l1Start > n) return kLbfgsInvalidL1Start;
  // Only an upper bound, so the default l1End of -1 passes.
  if (p.l1End > n) return kLbfgsInvalidL1End;
  return kLbfgsGradientMet;
}

// Restart and objective change share one phrase, the line-search failures share another, and every
// other code gets the default phrase.
const char* LbfgsCallEnd(int status) {
  switch (status) {
    case kLbfgsStalled:
      return "CONSTR no longer approaches 1; the run ends";
    case kLbfgsStop:
      return "the stop test is met";
    case kLbfgsGradientMet:
      return "the gradient is small at this lambda; lambda moves on";
    case kLbfgsRestart:
    case kLbfgsObjectiveChanged:
      return "lambda moves; the minimiser starts again";
    case kLbfgsIterationLimit:
      return "the cycle limit is reached";
    case kLbfgsNotDescent:
    case kLbfgsNonPositiveStep:
    case kLbfgsLineSearchLimit:
    case kLbfgsStepAboveMax:
    case kLbfgsStepBelowMin:
      return "no step along the search direction lowers the objective (rounding); the minimiser starts again";
    default:
      return "a parameter of the minimiser is out of its range";
  }
}
