#include "engine/StallWatch.h"

#include <cmath>

#include "run/Messages.h"

bool StallWatch::Record(int cycle, double lambda, double constr) {
  if (!std::isfinite(constr) || !(lambda > 0.0) || !std::isfinite(lambda)) return false;
  best_ = kept_ == 0 ? constr : std::fmin(best_, constr);
  const Sample now{cycle, lambda, best_};
  const bool slow = TooSlow(now);
  Keep(now);
  return slow;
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
  const size_t held = kept_ < kKept ? kept_ : kKept;
  for (size_t back = 1; back <= held; ++back) {
    const Sample& then = samples_[(kept_ - back) % kKept];
    if (now.cycle - then.cycle < rule_.minCycles || now.lambda < rule_.minGrowth * then.lambda) continue;
    double span, fall, left;
    if (rule_.againstLambda) {
      span = std::log(now.lambda / then.lambda);
      fall = std::log(then.best / now.best);
      left = std::log(now.best);
    } else {
      span = now.cycle - then.cycle;
      fall = then.best - now.best;
      left = now.best - 1.0;
    }
    fromCycle_ = then.cycle;
    fromLambda_ = then.lambda;
    // left / (fall / span) > horizon, written without a division by a zero fall.
    return left * span > rule_.horizon * fall;
  }
  return false;
}

double ReportUnfittableData(const StallWatch& watch, int cycle, double lambda, double scaleSigma) {
  const double best = watch.BestConstr();
  const double factor = std::sqrt(best);
  PrintError(
      "The data cannot be fitted at their standard uncertainties: from cycle %d to %d (lambda %.4g to %.4g) "
      "the smallest CONSTR, %.6g, fell too slowly ever to reach 1. With the uncertainties scaled by %.4g "
      "(scale_sigma %.4g) it would be 1; the iteration stops.\n",
      watch.FromCycle(), cycle, watch.FromLambda(), lambda, best, factor, scaleSigma * factor);
  return scaleSigma * factor;
}
