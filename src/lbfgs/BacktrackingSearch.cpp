#include "lbfgs/BacktrackingSearch.h"

#include <cmath>

#include "lbfgs/SegmentedOperations.h"

namespace {

constexpr double kShrink = 0.5;  // after a failed decrease or a too long step
constexpr double kExpand = 2.1;  // after a failed Wolfe curvature test

}  // namespace

int BacktrackingSearch(VectorXDMP& x, double& f, VectorXDMP& g, const VectorXDMP& s, double& step,
                       const VectorXDMP& xp, const LbfgsCallbacks& callbacks, const LbfgsParameters& p) {
  if (!(step > 0.0)) return kLbfgsNonPositiveStep;
  return BacktrackingSearch(x, f, g, s, step, xp, callbacks, p, Dot(g, s));
}

int BacktrackingSearch(VectorXDMP& x, double& f, VectorXDMP& g, const VectorXDMP& s, double& step,
                       const VectorXDMP& xp, const LbfgsCallbacks& callbacks, const LbfgsParameters& p,
                       double initialSlope) {
  if (!(step > 0.0)) return kLbfgsNonPositiveStep;
  // A slope that is not a finite number (from a broken direction) cannot
  // lead downhill either; rejecting it saves maxLineSearch useless trials.
  if (!(initialSlope <= 0.0) || !std::isfinite(initialSlope)) return kLbfgsNotDescent;

  const double initialValue = f;
  const double slopeTest = p.decreaseFactor * initialSlope;
  int count = 0;
  for (;;) {
    AddScaled(x, xp, step, s);
    f = callbacks.evaluate(callbacks.instance, x, g, callbacks.n, step);
    ++count;

    double width = kShrink;
    // NaN and infinite values fail the comparison or the finiteness test.
    if (std::isfinite(f) && !(f > initialValue + step * slopeTest)) {
      if (p.lineSearch == kLineSearchArmijo) return count;
      const double slope = Dot(g, s);
      if (slope < p.curvatureFactor * initialSlope) {
        width = kExpand;
      } else if (p.lineSearch == kLineSearchWolfe || !(slope > -p.curvatureFactor * initialSlope)) {
        return count;  // Wolfe, or strong Wolfe
      }
    }
    if (step < p.minStep) return kLbfgsStepBelowMin;
    if (step > p.maxStep) return kLbfgsStepAboveMax;
    if (count >= p.maxLineSearch) return kLbfgsLineSearchLimit;
    step *= width;
  }
}
