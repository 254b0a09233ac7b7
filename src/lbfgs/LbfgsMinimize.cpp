#include "lbfgs/LbfgsMinimize.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "lbfgs/BacktrackingSearch.h"
#include "lbfgs/SegmentedOperations.h"

bool LbfgsWorkspace::Allocate(const VectorXDMP& x, int history, int pastDistance) {
  try {
    const auto fits = [&](const VectorXDMP& v) { return v.IsCompatible(x); };
    for (VectorXDMP* v : {&xp, &gp, &d})
      if (!fits(*v)) v->AllocateLike(x);
    s.resize(history);
    y.resize(history);
    for (int j = 0; j < history; ++j) {
      for (std::unique_ptr<VectorXDMP>* v : {&s[j], &y[j]}) {
        if (!*v) v->reset(new VectorXDMP);
        if (!fits(**v)) (*v)->AllocateLike(x);
      }
    }
    ys.assign(history, 0.0);
    alpha.assign(history, 0.0);
    pastValues.assign(pastDistance, 0.0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

namespace {

// Keeps the caller's value at the last finite objective value.
void StoreIfFinite(double& value, double q) {
  if (std::isfinite(q)) value = q;
}

// After the caller changed the objective: the pair just formed belongs to
// the old one (a small change alters the curvature little, so the pairs are
// kept); the line search goes on from the new value and gradient at x.
void ReevaluateAfterChange(VectorXDMP& x, VectorXDMP& g, double& q, double& value, LbfgsWorkspace& w,
                           const LbfgsCallbacks& callbacks) {
  q = callbacks.evaluate(callbacks.instance, x, g, callbacks.n, 0.0);
  StoreIfFinite(value, q);
  CopyTwo(w.xp, x, w.gp, g);
  // The values before the change measure no decrease of the new objective.
  std::fill(w.pastValues.begin(), w.pastValues.end(), std::numeric_limits<double>::infinity());
}

// The tests after an accepted step (a changed objective is tested at its
// first step, and its decrease starts anew): true, with the status that ends
// the run, when one is met.
bool Converged(int k, double q, double xNorm, double gNorm, bool objectiveChanged, LbfgsWorkspace& w,
               const LbfgsParameters& parameters, int& status) {
  if (objectiveChanged) return false;
  status = kLbfgsGradientMet;
  if (gNorm / xNorm <= parameters.gradientTolerance) return true;
  const int past = parameters.pastDistance;
  if (past > 0) {
    if (k >= past) {
      // Relative to |Q|: with a negative objective a plain division would
      // turn every decrease into a negative rate and stop at once.
      const double rate = (w.pastValues[k % past] - q) / std::fabs(q);
      status = kLbfgsStop;
      if (rate < parameters.decreaseTolerance) return true;
    }
    w.pastValues[k % past] = q;
  }
  return false;
}

// Two-loop recursion, d := -H g over the `bound` newest pairs (the newest
// just before `end`): newest pair to oldest, scale by the newest pair's
// ys/yy, oldest back to newest. Each pass over d also forms the dot product
// that the next step divides by ys.
void TwoLoopDirection(LbfgsWorkspace& w, const VectorXDMP& g, int end, int bound, double ys, double yy) {
  const int m = static_cast<int>(w.s.size());
  int j = (end + m - 1) % m;
  double product = NegateThenDot(w.d, g, *w.s[j]);  // s_j . d
  for (int i = 0; i < bound; ++i) {
    w.alpha[j] = product / w.ys[j];
    const bool oldest = i + 1 == bound;
    const int older = (j + m - 1) % m;
    // The oldest step also scales and hands y_j . d to the second loop.
    product =
        UpdateThenDot(w.d, -w.alpha[j], *w.y[j], oldest ? ys / yy : 1.0, oldest ? w.y[j].get() : w.s[older].get());
    if (!oldest) j = older;
  }
  for (int i = 0; i < bound; ++i) {
    const double beta = product / w.ys[j];
    const int newer = (j + 1) % m;
    product = UpdateThenDot(w.d, w.alpha[j] - beta, *w.s[j], 1.0, i + 1 < bound ? w.y[newer].get() : nullptr);
    j = newer;
  }
}

}  // namespace

int LbfgsMinimize(int n, VectorXDMP& x, VectorXDMP& g, double& value, LbfgsEvaluate evaluate,
                  LbfgsProgress progress, void* instance, const LbfgsParameters& parameters,
                  LbfgsWorkspace* workspace) {
  const int check = ValidateLbfgsParameters(n, parameters);
  if (check != kLbfgsGradientMet) return check;
  if (evaluate == nullptr || x.Length() == 0 || !x.IsCompatible(g)) return kLbfgsInvalidVectors;

  const int m = parameters.historySize;
  const int past = parameters.pastDistance;
  LbfgsWorkspace own;
  LbfgsWorkspace& w = workspace != nullptr ? *workspace : own;
  if (!w.Allocate(x, m, past)) return kLbfgsOutOfMemory;

  LbfgsCallbacks callbacks;
  callbacks.instance = instance;
  callbacks.n = n;
  callbacks.evaluate = evaluate;
  callbacks.progress = progress;

  double q = evaluate(instance, x, g, n, kEvaluateValueAndGradient);
  StoreIfFinite(value, q);
  if (past > 0) w.pastValues[0] = q;

  Negate(w.d, g);
  double xNorm = 0.0, gNorm = 0.0;
  NormPair(x, g, xNorm, gNorm);
  xNorm = std::max(xNorm, 1.0);
  // An exactly zero gradient would give an infinite first step and a
  // meaningless line-search error; the start is already stationary.
  if (gNorm == 0.0) return kLbfgsGradientMet;
  double step = 1.0 / gNorm;

  int k = 1;
  int end = 0;
  // The start of each line search; later iterations move it on in the pass
  // that forms the correction pair.
  CopyTwo(w.xp, x, w.gp, g);
  for (;;) {
    const int ls = BacktrackingSearch(x, q, g, w.d, step, w.xp, callbacks, parameters);
    if (ls < 0) {
      // Put the caller (and the state behind evaluate) back at the start point.
      CopyTwo(x, w.xp, g, w.gp);
      q = evaluate(instance, x, g, n, kEvaluateValueAndGradient);
      StoreIfFinite(value, q);
      return ls;
    }
    evaluate(instance, x, g, n, kEvaluateGradientOnly);
    StoreIfFinite(value, q);

    NormPair(x, g, xNorm, gNorm);
    bool objectiveChanged = false;
    if (progress != nullptr) {
      const int request = progress(instance, x, g, q, xNorm, gNorm, step, n, k, ls);
      objectiveChanged = request == kLbfgsObjectiveChanged;
      if (request != kLbfgsContinue && !objectiveChanged) return request;
    }

    xNorm = std::max(xNorm, 1.0);
    int status = kLbfgsGradientMet;
    if (Converged(k, q, xNorm, gNorm, objectiveChanged, w, parameters, status)) return status;

    if (parameters.maxIterations != 0 && parameters.maxIterations <= k) {
      if (objectiveChanged) ReevaluateAfterChange(x, g, q, value, w, callbacks);  // g of the new objective
      return kLbfgsIterationLimit;
    }

    double ys = 0.0, yy = 0.0;
    CorrectionPairAndAdvance(*w.s[end], *w.y[end], x, w.xp, g, w.gp, ys, yy);
    w.ys[end] = ys;
    const int bound = std::min(m, k);
    ++k;
    end = (end + 1) % m;
    if (objectiveChanged) ReevaluateAfterChange(x, g, q, value, w, callbacks);

    TwoLoopDirection(w, g, end, bound, ys, yy);
    step = 1.0;
  }
}
