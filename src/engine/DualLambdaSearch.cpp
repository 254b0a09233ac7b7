// The multiplier lambda of the dual Newton analysis: the warm start at a
// new value and the search for the value at which CONSTR is 1.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/DualNewton.h"
#include "engine/EngineState.h"

namespace {

constexpr int kScaleIterations = 12;
// lambda moves by at most this factor before CONSTR has been bracketed.
constexpr double kMaxLambdaFactor = 100.0;
// Data still above CONSTR 1 whose CONSTR falls by less than this fraction
// while lambda grows by kMaxLambdaFactor cannot be fitted.
constexpr double kStallFraction = 0.01;

}  // namespace

// Warm start at a new lambda: y scaled by the s that minimises the new dual
// along the ray s y (Newton in s, voxel passes only, no transform).
void DualNewtonSolver::MoveLambda(double lambda) {
  lambda_ = lambda;
  double yb = 0.0, quadratic = 0.0;
  for (size_t k = 0; k < y_.size(); ++k) {
    yb += y_[k] * obs_.target[k];
    quadratic += y_[k] * y_[k] / (lambda_ * obs_.curvature[k]);
  }
  double s = 1.0;
  for (int it = 0; it < kScaleIterations && quadratic > 0.0; ++it) {
    e_.ForEachBlock([&](int t) {
      const ThreadData* b = e_.threads_[static_cast<size_t>(t)];
      const double* phi = phi_.data() + b->firstVoxel_;
      double top = -std::numeric_limits<double>::infinity();
      for (int i = 0; i < b->voxelCount_; ++i) top = std::max(top, -s * phi[i]);
      blockMax_[static_cast<size_t>(t)] = top;
    });
    const double top = *std::max_element(blockMax_.begin(), blockMax_.end());
    e_.ForEachBlock([&](int t) {
      const ThreadData* b = e_.threads_[static_cast<size_t>(t)];
      const double* phi = phi_.data() + b->firstVoxel_;
      const double* tau = b->priorPlus_.data();
      const int* m = b->multiplicity_.data();
      e_.ForEachTileOfBlock(t, [&](int first, int last, double* sums) {
        for (int i = first; i < last; ++i) {
          const double w = m[i] * tau[i] * std::exp(-s * phi[i] - top);
          sums[0] += w;
          sums[1] += w * phi[i];
          sums[2] += w * phi[i] * phi[i];
        }
      });
    });
    const double z = e_.SumVoxelTiles(0), mean = e_.SumVoxelTiles(1) / z;
    const double variance = std::max(0.0, e_.SumVoxelTiles(2) / z - mean * mean);
    const double slope = -total_ * mean + yb + s * quadratic;
    const double next = std::clamp(s - slope / (total_ * variance + quadratic), 0.25 * s, 4.0 * s);
    const bool done = std::fabs(next - s) < 1e-6 * s;
    s = next;
    if (done) break;
  }
  for (double& y : y_) y *= s;
  for (double& p : phi_) p *= s;
  EvaluateAt(lambda_);
}

// ln lambda of the next solve, ln CONSTR being near-linear in ln lambda:
// through the last three points (inverse quadratic interpolation) when that
// stays inside what is known, else the secant of the bracket of CONSTR = 1
// or, before there is one, of the last two points, limited to a factor
// kMaxLambdaFactor.
double DualNewtonSolver::NextLambda() const {
  const double inf = std::numeric_limits<double>::infinity();
  std::pair<double, double> low{-inf, 0.0}, high{inf, 0.0};
  for (const auto& p : history_) {
    if (p.second > 0.0 && p.first > low.first) low = p;
    if (p.second < 0.0 && p.first < high.first) high = p;
  }
  const auto& last = history_.back();
  const double reach = std::log(kMaxLambdaFactor);
  double lo = last.first - reach, hi = last.first + reach;
  if (std::isfinite(low.first)) lo = std::max(lo, low.first);
  if (std::isfinite(high.first)) hi = std::min(hi, high.first);
  const size_t n = history_.size();
  if (n >= 3) {
    const auto &a = history_[n - 3], &b = history_[n - 2], &c = history_[n - 1];
    const bool distinct = a.second != b.second && b.second != c.second && a.second != c.second;
    if (distinct) {
      const double x = a.first * b.second * c.second / ((a.second - b.second) * (a.second - c.second)) +
                       b.first * a.second * c.second / ((b.second - a.second) * (b.second - c.second)) +
                       c.first * a.second * b.second / ((c.second - a.second) * (c.second - b.second));
      if (std::isfinite(x) && x > lo && x < hi) return x;
    }
  }
  if (std::isfinite(low.first) && std::isfinite(high.first)) {
    const double width = high.first - low.first;
    const double x = low.first - low.second * width / (high.second - low.second);
    return std::clamp(x, low.first + 0.1 * width, high.first - 0.1 * width);
  }
  if (n >= 2) {
    const auto& before = history_[n - 2];
    const double slope = (last.second - before.second) / (last.first - before.first);
    if (slope < 0.0) return last.first + std::clamp(-last.second / slope, -reach, reach);
  }
  return last.first + (last.second > 0.0 ? 1.0 : -1.0) * std::log(10.0);
}

// Above CONSTR 1, lambda grew by the full factor and CONSTR hardly fell.
bool DualNewtonSolver::Stalled() const {
  if (history_.size() < 2) return false;
  const auto& last = history_.back();
  const auto& before = history_[history_.size() - 2];
  if (!(last.second > 0.0)) return false;
  const bool fullStep = last.first - before.first >= 0.99 * std::log(kMaxLambdaFactor);
  return fullStep && std::exp(before.second) - std::exp(last.second) < kStallFraction * std::exp(before.second);
}
