// The two callbacks through which the minimiser reaches the function it
// minimises, and the record that carries them to the line search.
#pragma once

#include "lbfgs/VectorXDMP.h"

// Objective of the minimiser. The sign of `step` selects the work:
//   step = 0: value and gradient (gradient written to g);
//   step > 0: value only (line-search trials; g may be left untouched);
//   step < 0: gradient only, valid directly after a value evaluation at the
//             same x; the returned value is not used.
// `n` is the caller's nominal problem size.
using LbfgsEvaluate = double (*)(void* instance, const VectorXDMP& x, VectorXDMP& g, int n, double step);
// The steps that ask for the two evaluations other than a line-search trial.
constexpr double kEvaluateValueAndGradient = 0.0;
constexpr double kEvaluateGradientOnly = -1.0;
inline bool StepWantsValue(double step) { return step >= 0.0; }
inline bool StepWantsGradient(double step) { return step <= 0.0; }

// Called once per accepted iteration k (from 1) with the norms of x and g,
// the accepted step and the number of objective evaluations of its line
// search. kLbfgsContinue continues; any other value ends the minimiser with
// that value (an LbfgsStatus).
using LbfgsProgress = int (*)(void* instance, const VectorXDMP& x, const VectorXDMP& g, double value, double xNorm,
                              double gNorm, double step, int n, int k, int lineSearchEvaluations);

constexpr int kLbfgsContinue = 0;

struct LbfgsCallbacks {
  void* instance = nullptr;
  int n = 0;
  LbfgsEvaluate evaluate = nullptr;
  LbfgsProgress progress = nullptr;  // may be null: never stops the minimiser
};
