#include "engine/HandoverWatch.h"

#include <algorithm>
#include <cmath>
#include <limits>

HandoverWatch::HandoverWatch(const HandoverRule& rule, int maxCycles)
    : rule_(rule), budget_(std::min(rule.budget, maxCycles)) {
  rule_.window = std::clamp(rule_.window, 1, static_cast<int>(kKept) - 1);
}

bool HandoverWatch::Record(int cycle, double constr) {
  if (!(constr > 0.0) || !std::isfinite(constr)) return false;
  const double logConstr = std::log(constr / rule_.target);
  logConstr_[kept_ % kKept] = logConstr;
  cycles_[kept_ % kKept] = cycle;
  ++kept_;
  const size_t window = static_cast<size_t>(rule_.window);
  if (kept_ <= window || !(logConstr > 0.0)) return false;
  const size_t then = (kept_ - 1 - window) % kKept;
  const double span = cycle - cycles_[then], fall = logConstr_[then] - logConstr;
  projected_ = fall > 0.0 ? cycle + logConstr * span / fall : std::numeric_limits<double>::infinity();
  const double left = budget_ - cycle;
  if (!(left > 0.0)) return true;
  // logConstr / (fall / span) > left, without dividing by a fall that may be
  // zero or negative (no fall at all hands over too).
  return logConstr * span > left * fall;
}
