// Limited-memory BFGS minimiser on segmented vectors.
#pragma once

#include <memory>
#include <vector>

#include "lbfgs/HistoryPasses.h"
#include "lbfgs/LbfgsCallbacks.h"
#include "lbfgs/LbfgsParameters.h"
#include "lbfgs/PairMemory.h"
#include "lbfgs/PairProducts.h"
#include "lbfgs/VectorXDMP.h"

// Everything a run needs besides x and g, allocated before the first
// evaluation so that the iterations allocate nothing. A caller that calls the
// minimiser again and again may keep one and hand it in: tens of correction
// pairs over a whole grid are costly to allocate and fault in every time.
struct LbfgsWorkspace {
  VectorXDMP xp, gp, d;                           // start of the line search, its gradient, direction
  PairMemory pairMemory;                          // of the correction pairs
  std::vector<std::unique_ptr<VectorXDMP>> s, y;  // correction pairs, views of pairMemory
  PairSegments pairs;                             // their segments and the passes' scratch
  PairProducts products;
  std::vector<double> sums;                          // of a products pass
  std::vector<double> yCoefficients, sCoefficients;  // of the direction
  std::vector<double> pastValues;                    // for the relative-decrease test

  // Sizes the workspace for x, m pairs and the past values, keeping what
  // already fits; false when memory runs out.
  bool Allocate(const VectorXDMP& x, int history, int pastDistance);
};

// Minimises the function given by `evaluate`, starting at x. n is the
// caller's nominal problem size (validated, passed to the callbacks); the
// vector work uses the segment lengths of x, and g must have the same
// segmentation. The working vectors, with the segmentation of x, are those
// of `workspace` when one is given, else allocated here and released at
// return; either way a call starts with an empty history.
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
                  LbfgsProgress progress, void* instance, const LbfgsParameters& parameters,
                  LbfgsWorkspace* workspace = nullptr);
