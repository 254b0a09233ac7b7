// When the constraints count as satisfied: the same test that ends each
// algorithm's iteration, so that the report never contradicts the stop.
#pragma once

#include <cmath>

#include "settings/MEMSettings.h"

// L-BFGS ends a run once CONSTR is this close to 1 (and the gradient is small).
constexpr double kLbfgsConstrTolerance = 0.01;

inline bool ConstraintsSatisfied(const MEMSettings& settings, double constr) {
  if (settings.algorithm_ == kAlgorithmLbfgs) return std::fabs(constr - 1.0) < kLbfgsConstrTolerance;
  // Strict comparison against 1 + epsilon itself, so a CONSTR of exactly
  // 1 + epsilon fails whatever the rounding of CONSTR - 1; NaN fails too.
  return constr < 1.0 + settings.epsilon_;
}
