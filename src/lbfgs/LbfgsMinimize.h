// Limited-memory BFGS minimiser on segmented vectors.
#pragma once

#include "lbfgs/LbfgsCallbacks.h"
#include "lbfgs/LbfgsParameters.h"
#include "lbfgs/VectorXDMP.h"

// Minimises the function given by `evaluate`, starting at x. n is the
// caller's nominal problem size (validated, passed to the callbacks); the
// vector work uses the segment lengths of x, and g must have the same
// segmentation. All working vectors are allocated here, once, with the
// segmentation of x, and released at return: a new call starts with an empty
// history.
//
// At every return x and g hold the last accepted point and its gradient (the
// start point again after a line-search failure, re-evaluated there), and
// `value` the last finite objective value. Returns an LbfgsStatus: 1 or
// another non-zero value of the progress callback, 0 when the gradient test
// is met (also for a start point with an exactly zero gradient), -997 at
// maxIterations, a line-search code (-994 ... -1000), a parameter or
// argument error (-1004 ... -1020) before any evaluation, or -1022 when the
// working vectors cannot be allocated.
//
// A progress callback that changes the objective (the caller's multipliers)
// returns kLbfgsObjectiveChanged: the minimiser evaluates the new objective at
// the current point and goes on with its correction pairs, in the same call.
int LbfgsMinimize(int n, VectorXDMP& x, VectorXDMP& g, double& value, LbfgsEvaluate evaluate,
                  LbfgsProgress progress, void* instance, const LbfgsParameters& parameters);
