#include "engine/StallWatch.h"

#include <cmath>

#include "run/Messages.h"

bool StallWatch::Record(int cycle, double lambda, double constr) {
  if (!std::isfinite(constr) || !(lambda > 0.0) || !std::isfinite(lambda)) return false;
  best_ = kept_ == 0 ? constr : std::fmin(best_, constr);
  const Sample now{cycle, lambda, best_};
  slowInARow_ = TooSlow(now) ? slowInARow_ + 1 : 0;
  Keep(now);
  return slowInARow_ >= rule_.confirmations;
}

void StallWatch::Keep(const Sample& now) {
  if (kept_ > 0 && now.cycle - samples_[(kept_ - 1) % kKept].cycle < rule_.stride) return;
  samples_[kept_ % kKept] = now;
  ++kept_;
}

namespace {

// CONSTR must have fallen below this fraction of its start before a slow
// fall counts: near the start it falls slowly on any data.
constexpr double kEngagedFraction = 0.1;

}  // namespace

bool StallWatch::TooSlow(const Sample& now) {
  if (!(best_ - 1.0 > rule_.tolerance) || !(best_ < kEngagedFraction * start_)) return false;
  return rule_.againstLambda ? FloorAboveLimit(now) : RateTooSlow(now);
}

const StallWatch::Sample* StallWatch::StretchBefore(const Sample& later, size_t& back) const {
  const size_t held = kept_ < kKept ? kept_ : kKept;
  for (; back <= held; ++back) {
    const Sample& then = samples_[(kept_ - back) % kKept];
    if (later.cycle - then.cycle >= rule_.minCycles && later.lambda >= rule_.minGrowth * then.lambda) return &then;
  }
  return nullptr;
}

namespace {

// Exponent k of CONSTR = floor + A lambda^-k through three points, from the
// ratio q of the falls over the two stretches of widths d1, d2 in ln lambda:
// q = e^(k d2) (e^(k d1) - 1) / (e^(k d2) - 1), rising from d1 / d2 at k = 0.
// 0 when the fall does not slow down.
double PowerOfFall(double q, double d1, double d2) {
  const auto ratio = [&](double k) { return std::exp(k * d2) * std::expm1(k * d1) / std::expm1(k * d2); };
  if (!(q > d1 / d2)) return 0.0;
  double low = 0.0, high = 1.0;
  while (ratio(high) < q && high < 1e3) high *= 2.0;
  for (int step = 0; step < 100; ++step) {
    const double middle = 0.5 * (low + high);
    (ratio(middle) < q ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

}  // namespace

bool StallWatch::FloorAboveLimit(const Sample& now) {
  size_t back = 1;
  const Sample* middle = StretchBefore(now, back);
  if (middle == nullptr) return false;
  const Sample* first = StretchBefore(*middle, ++back);
  if (first == nullptr) return false;
  fromCycle_ = first->cycle;
  fromLambda_ = first->lambda;
  const double d1 = std::log(middle->lambda / first->lambda), d2 = std::log(now.lambda / middle->lambda);
  const double fall1 = first->best - middle->best, fall2 = middle->best - now.best;
  if (!(fall2 > 0.0)) return now.best > rule_.limit;  // no fall at all
  const double k = PowerOfFall(fall1 / fall2, d1, d2);
  if (!(k > 0.0)) return false;  // not slowing down
  // What is left to fall at that power; CONSTR must also be near the floor:
  // calls that end early make the course look slower than it is far above it.
  const double floor = now.best - fall2 / std::expm1(k * d2);
  return floor > rule_.limit && now.best < 2.0 * floor;
}

bool StallWatch::RateTooSlow(const Sample& now) {
  size_t back = 1;
  const Sample* then = StretchBefore(now, back);
  if (then == nullptr) return false;
  fromCycle_ = then->cycle;
  fromLambda_ = then->lambda;
  const double span = now.cycle - then->cycle, fall = then->best - now.best, left = now.best - 1.0;
  // left / (fall / span) > horizon, written without a division by a zero fall.
  return left * span > rule_.limit * fall;
}

double FittingScaleSigma(float scio, double constr) {
  // CONSTR scales with 1 / sigma^2.
  return std::sqrt(constr / static_cast<double>(scio));
}

double ReportNotFitted(float scio, double constr) {
  const double scale = FittingScaleSigma(scio, constr);
  PrintError(
      "CONSTR is %.6g: the data are not fitted at their uncertainties; scaled by %.4g (scale_sigma %.4g) "
      "they would be.\n",
      constr, std::sqrt(constr), scale);
  return scale;
}

double ReportUnfittableData(const StallWatch& watch, int cycle, double lambda, float scio) {
  const double best = watch.BestConstr();
  const double factor = std::sqrt(best), scale = FittingScaleSigma(scio, best);
  PrintError(
      "The data cannot be fitted at their standard uncertainties: from cycle %d to %d (lambda %.4g to %.4g) "
      "the smallest CONSTR, %.6g, fell too slowly ever to reach 1. With the uncertainties scaled by %.4g "
      "(scale_sigma %.4g) it would be 1; the iteration stops.\n",
      watch.FromCycle(), cycle, watch.FromLambda(), lambda, best, factor, scale);
  return scale;
}
