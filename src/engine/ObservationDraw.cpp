#include "engine/ObservationDraw.h"

#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
// 2^-53: a double in [0, 1) from the top 53 bits of a 64-bit draw.
constexpr double kUnitScale = 1.0 / 9007199254740992.0;

}  // namespace

GaussianStream::GaussianStream(std::uint64_t seed, int member) {
  // Two words so that seed s, member k and seed s', member k' never share a
  // stream for (s, k) != (s', k').
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                         static_cast<std::uint32_t>(member)};
  engine_.seed(sequence);
}

double GaussianStream::Next() {
  if (hasSpare_) {
    hasSpare_ = false;
    return spare_;
  }
  // u1 in (0, 1]: the logarithm stays finite.
  const double u1 = 1.0 - static_cast<double>(engine_() >> 11) * kUnitScale;
  const double u2 = static_cast<double>(engine_() >> 11) * kUnitScale;
  const double radius = std::sqrt(-2.0 * std::log(u1));
  spare_ = radius * std::sin(kTwoPi * u2);
  hasSpare_ = true;
  return radius * std::cos(kTwoPi * u2);
}

ObservationDraw::ObservationDraw(const ReflectionSet& reflections)
    : obsA_(reflections.obsA), obsB_(reflections.obsB), groupValues_(reflections.groupValues) {}

void ObservationDraw::Draw(std::uint64_t seed, int member, bool centric, ReflectionSet& reflections) const {
  GaussianStream gauss(seed, member);
  for (int j = reflections.FirstIsolated(); j < reflections.FirstGrouped(); ++j) {
    const size_t u = static_cast<size_t>(j);
    const double q = reflections.invSigma[u];
    const double e = gauss.Next();
    if (!(q > 0.0)) continue;
    const double sigma = 1.0 / q;
    if (centric) {
      reflections.obsA[u] = obsA_[u] + sigma * e;
      continue;
    }
    const double modulus = std::hypot(obsA_[u], obsB_[u]);
    if (modulus > 0.0) {
      const double scale = (modulus + sigma * e) / modulus;
      reflections.obsA[u] = obsA_[u] * scale;
      reflections.obsB[u] = obsB_[u] * scale;
    } else {
      // No phase to keep: the draw along the real axis.
      reflections.obsA[u] = sigma * e;
      reflections.obsB[u] = 0.0;
    }
  }
  for (size_t g = 0; g < groupValues_.size(); ++g) {
    const double v = reflections.groupInvSigmas[g];
    const double e = gauss.Next();
    reflections.groupValues[g] = v > 0.0 ? groupValues_[g] + e / v : groupValues_[g];
  }
}

void ObservationDraw::Restore(ReflectionSet& reflections) const {
  reflections.obsA = obsA_;
  reflections.obsB = obsB_;
  reflections.groupValues = groupValues_;
}
