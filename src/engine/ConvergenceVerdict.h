// When the constraints count as satisfied: the same test that ends each
// algorithm's iteration, so that the report never contradicts the stop.
#pragma once

#include "settings/MEMSettings.h"

// L-BFGS (and the dual Newton run) ends a run once CONSTR is this close to 1.
constexpr double kLbfgsConstrTolerance = 0.01;

// CONSTR below 1 satisfies the constraints too: the fit is closer than the
// uncertainties ask for (a prior that already fits, say).
// algorithm: the one that ended the run (a combined run ends in either).
inline bool ConstraintsSatisfied(const MEMSettings& settings, int algorithm, double constr) {
  // Strict comparisons, so that a CONSTR exactly at the bound fails whatever
  // its rounding; NaN fails too.
  if (algorithm == kAlgorithmLbfgs || algorithm == kAlgorithmDual) return constr < 1.0 + kLbfgsConstrTolerance;
  return constr < 1.0 + settings.epsilon_;
}
