#include "lbfgs/LbfgsMinimize.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "lbfgs/BacktrackingSearch.h"
#include "lbfgs/HistoryPasses.h"
#include "lbfgs/SegmentedOperations.h"

bool LbfgsWorkspace::Allocate(const VectorXDMP& x, int history, int pastDistance) {
  try {
    for (VectorXDMP* v : {&xp, &gp, &d})
      if (!v->IsCompatible(x)) v->AllocateLike(x);
    const bool laidOut = pairMemory.Holds(x, 2 * history) && static_cast<int>(s.size()) == history;
    if (!pairMemory.Allocate(x, 2 * history)) return false;
    if (!laidOut) {
      s.resize(history);
      y.resize(history);
      for (int j = 0; j < history; ++j) {
        if (!s[j]) s[j].reset(new VectorXDMP);
        if (!y[j]) y[j].reset(new VectorXDMP);
        pairMemory.View(2 * j, *s[j]);
        pairMemory.View(2 * j + 1, *y[j]);
      }
      pairs.Build(s, y);
      products.Resize(history);
    }
    sums.assign(static_cast<size_t>(history) * PairProducts::kPairSums, 0.0);
    yCoefficients.assign(history, 0.0);
    sCoefficients.assign(history, 0.0);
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
void ReevaluateAfterChange(VectorXDMP& x, VectorXDMP& g, double& q, double& value, LbfgsWorkspace& w, int kept,
                           const LbfgsCallbacks& callbacks) {
  q = callbacks.evaluate(callbacks.instance, x, g, callbacks.n, 0.0);
  StoreIfFinite(value, q);
  CopyTwo(w.xp, x, w.gp, g);
  if (kept > 0) {
    GradientProducts(w.pairs, kept, g, w.sums.data());
    w.products.RecordGradient(kept, w.sums.data());
  }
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

// d := -H g over the `kept` pairs, the newest in slot `newest`: the
// two-loop recursion on the stored products, then one pass that forms d and
// returns the slope g.d for the line search.
double Direction(LbfgsWorkspace& w, const VectorXDMP& g, int newest, int kept) {
  const double gCoefficient = w.products.Direction(newest, kept, w.yCoefficients.data(), w.sCoefficients.data());
  return CombineThenDot(w.d, gCoefficient, g, w.pairs, kept, w.yCoefficients.data(), w.sCoefficients.data());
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

  double slope = CombineThenDot(w.d, -1.0, g, w.pairs, 0, nullptr, nullptr);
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
    const int ls = BacktrackingSearch(x, q, g, w.d, step, w.xp, callbacks, parameters, slope);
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

    const int kept = std::min(m, k);
    if (parameters.maxIterations != 0 && parameters.maxIterations <= k) {
      if (objectiveChanged) ReevaluateAfterChange(x, g, q, value, w, 0, callbacks);  // g of the new objective
      return kLbfgsIterationLimit;
    }

    const int newest = end;
    NewPairAndProducts(w.pairs, newest, kept, x, w.xp, g, w.gp, w.sums.data());
    w.products.RecordNewPair(newest, kept, w.sums.data());
    ++k;
    end = (end + 1) % m;
    if (objectiveChanged) ReevaluateAfterChange(x, g, q, value, w, kept, callbacks);

    slope = Direction(w, g, newest, kept);
    step = 1.0;
  }
}
