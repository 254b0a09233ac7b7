// Step length along a search direction by backtracking: halve the step until
// the sufficient-decrease (Armijo) condition holds, with the optional Wolfe
// and strong Wolfe curvature exits.
#pragma once

#include "lbfgs/LbfgsCallbacks.h"
#include "lbfgs/LbfgsParameters.h"
#include "lbfgs/VectorXDMP.h"

// Searches from xp along s, where f holds the value and g the gradient at xp.
// Each trial sets x := xp + step*s and evaluates with the positive trial
// step; with the Armijo exit only values are asked for, the Wolfe exits read
// g at the trial point and need an evaluate that fills g for positive steps.
//
// Returns the number of evaluations (>= 1) on success, with x, f and step at
// the accepted point (g there too when the evaluate fills it). Otherwise a
// negative status: kLbfgsNonPositiveStep (step <= 0 or NaN),
// kLbfgsNotDescent (g.s > 0 or not finite; no evaluation made),
// kLbfgsStepBelowMin, kLbfgsStepAboveMax, kLbfgsLineSearchLimit; then x, f
// and g belong to the last trial and the caller restores its start point.
int BacktrackingSearch(VectorXDMP& x, double& f, VectorXDMP& g, const VectorXDMP& s, double& step,
                       const VectorXDMP& xp, const LbfgsCallbacks& callbacks, const LbfgsParameters& parameters);
// The same with the slope g.s at xp already known (formed with s).
int BacktrackingSearch(VectorXDMP& x, double& f, VectorXDMP& g, const VectorXDMP& s, double& step,
                       const VectorXDMP& xp, const LbfgsCallbacks& callbacks, const LbfgsParameters& parameters,
                       double initialSlope);
