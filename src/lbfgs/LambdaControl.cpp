#include "lbfgs/LambdaControl.h"

#include <algorithm>
#include <cmath>

#include "lbfgs/LbfgsDriver.h"

namespace {

// Points closer than this in ln lambda give no usable slope.
constexpr double kMinSeparation = 1e-6;

// Correction pairs of the standard control.
constexpr int kStandardHistory = 6;

// The fast control's flattest trusted slope of ln CONSTR over ln lambda.
// Calls end before their minimum, so CONSTR at a call's end still leans
// towards where the call started and a fitted slope comes out flatter than
// the true one (-1.7 to -4 between nearly converged points of the runs);
// assuming it at least this steep keeps lambda from overshooting, which
// costs far more iterations than falling short.
constexpr double kFastFlattestSlope = -1.5;

struct LogPoint {
  double x;  // ln lambda
  double y;  // ln CONSTR
};

// True when the two points agree with CONSTR falling as lambda grows.
bool Consistent(const LogPoint& older, const LogPoint& newer) {
  if (newer.y > 0.0 && older.y < 0.0) return older.x > newer.x;
  if (newer.y < 0.0 && older.y > 0.0) return older.x < newer.x;
  return true;
}

// The usable samples in order. A call ends near, not at, the minimum for its
// lambda, so its CONSTR still carries some of where it started from: when a
// later point contradicts an earlier one (a higher lambda with a higher
// CONSTR across 1), the later one is the better measurement and the earlier
// one is dropped.
std::vector<LogPoint> UsablePoints(const std::vector<LambdaSample>& samples) {
  std::vector<LogPoint> points;
  for (const LambdaSample& s : samples) {
    if (!(s.lambda > 0.0 && std::isfinite(s.lambda) && s.constr > 0.0 && std::isfinite(s.constr))) continue;
    const LogPoint point{std::log(s.lambda), std::log(s.constr)};
    points.erase(
        std::remove_if(points.begin(), points.end(), [&](const LogPoint& p) { return !Consistent(p, point); }),
        points.end());
    points.push_back(point);
  }
  return points;
}

// Slope of ln CONSTR over ln lambda from the last point and the latest
// earlier one that lies apart from it; the first guess when there is none
// or the data rise (an inexact minimum can do that).
double FittedSlope(const std::vector<LogPoint>& points, const LambdaPredictionLimits& limits) {
  const LogPoint& last = points.back();
  for (size_t k = points.size() - 1; k-- > 0;) {
    const double dx = last.x - points[k].x;
    if (std::fabs(dx) <= kMinSeparation) continue;
    const double slope = (last.y - points[k].y) / dx;
    if (!(slope < 0.0) || !std::isfinite(slope)) break;
    return std::clamp(slope, limits.steepestSlope, limits.flattestSlope);
  }
  return limits.firstSlope;
}

// Keeps x inside the bracket of the points on both sides of CONSTR = 1, when
// there is a consistent one: the nearest point above 1 from below and the
// nearest below 1 from above. Outside it, a secant between its ends.
double KeepInBracket(double x, const std::vector<LogPoint>& points, const LambdaPredictionLimits& limits) {
  bool haveLow = false, haveHigh = false;
  LogPoint low{0, 0}, high{0, 0};
  const size_t first = points.size() > limits.bracketMemory ? points.size() - limits.bracketMemory : 0;
  for (size_t k = first; k < points.size(); ++k) {
    const LogPoint& p = points[k];
    if (p.y > 0.0 && (!haveLow || p.x > low.x)) low = p, haveLow = true;
    if (p.y < 0.0 && (!haveHigh || p.x < high.x)) high = p, haveHigh = true;
  }
  if (!haveLow || !haveHigh || !(low.x < high.x)) return x;
  const double width = high.x - low.x;
  const double from = low.x + limits.bracketMargin * width, to = high.x - limits.bracketMargin * width;
  if (x >= from && x <= to) return x;
  const double secant = low.x - low.y * width / (high.y - low.y);
  return std::clamp(secant, from, to);
}

}  // namespace

double PredictLambda(const std::vector<LambdaSample>& samples, const LambdaPredictionLimits& limits) {
  if (samples.empty()) return 1.0;
  const std::vector<LogPoint> points = UsablePoints(samples);
  if (points.empty()) return samples.back().lambda;
  const LogPoint& last = points.back();
  if (last.y == 0.0) return std::exp(last.x);
  const double slope = FittedSlope(points, limits);
  const double reach = std::log(limits.maxFactor);
  double x = std::clamp(last.x - last.y / slope, last.x - reach, last.x + reach);
  x = KeepInBracket(x, points, limits);
  return std::exp(x);
}

LambdaControl::LambdaControl(int mode, double jsC) : mode_(mode), jsC_(jsC) {
  limits.flattestSlope = kFastFlattestSlope;
}

int LambdaControl::HistorySize(std::int64_t variables) const {
  if (mode_ != kLambdaControlFast || variables <= 0) return kStandardHistory;
  const double pairBytes = 2.0 * sizeof(double) * static_cast<double>(variables);
  const double affordable = std::floor(pairMemory / pairBytes);
  return static_cast<int>(std::clamp(affordable, static_cast<double>(kStandardHistory),
                                     static_cast<double>(std::max(historySize, kStandardHistory))));
}

double LambdaControl::NextInverseLambda(double q, double constr) {
  if (mode_ != kLambdaControlFast || !(constr > 0.0) || !std::isfinite(constr))
    return UpdatedInverseLambda(q, constr, jsC_);
  samples_.push_back({1.0 / q, constr});
  const double lambda = PredictLambda(samples_, limits);
  if (!(lambda > 0.0) || !std::isfinite(lambda)) return UpdatedInverseLambda(q, constr, jsC_);
  return 1.0 / lambda;
}

double LambdaControl::RestartLooseness(double constr) const {
  if (mode_ != kLambdaControlFast) return 1.0;
  if (!(constr > 0.0) || !std::isfinite(constr)) return 1.0;
  return std::clamp(std::fabs(std::log(constr)) / farFromTarget, 1.0, looseFactor);
}

int CorrectionPairsFor(const MEMSettings& settings, std::int64_t variables) {
  if (!UsesLbfgs(settings)) return 0;
  return LambdaControl(settings.lambdaControl_, settings.jsC_).HistorySize(variables);
}
