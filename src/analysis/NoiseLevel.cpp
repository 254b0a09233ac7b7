/*
 * Builds a noise level from either the fit's structure-factor residuals or a sigma map over the
 * members, each as kSignificance times an rms with a text for the report, and applies it to a
 * channel by flagging weak maxima and splitting off weak critical points. A builder that cannot
 * compute a level returns the default NaN, and ApplyNoiseLevel then only records the level and
 * source.
 */
#include "analysis/NoiseLevel.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/EngineState.h"

namespace {

std::string Describe(const char* what, double rms) {
  char text[200];
  std::snprintf(text, sizeof text, "%g x the rms %s (%.4g)", kSignificance, what, rms);
  return text;
}

}  // namespace

NoiseLevel ResidualNoiseLevel(const MEMEngineState& engine, double volume) {
  const ReflectionSet& r = engine.refl_;
  const bool centric = engine.in_.centricity == kCentrosymmetric;
  double sum = 0.0;
  // Isolated reflections add both parts of Fo - Fc weighted by multiplicity; centrosymmetric data
  // leave the B part out.
  for (int j = r.FirstIsolated(); j < r.FirstGrouped(); ++j) {
    const size_t u = static_cast<size_t>(j);
    const double da = r.obsA[u] - r.calcA[u], db = centric ? 0.0 : r.obsB[u] - r.calcB[u];
    sum += r.Multiplicity(j) * (da * da + db * db);
  }
  // Grouped reflections add one value each; the loop stops at the shortest of the three arrays.
  for (size_t g = 0; g < r.groupValues.size() && g < r.groupCalc.size() && g < r.groupMultiplicity.size(); ++g) {
    const double d = r.groupValues[g] - r.groupCalc[g];
    sum += r.groupMultiplicity[g] * d * d;
  }
  NoiseLevel noise;
  // Written negated so that a NaN or zero volume is refused along with a non-finite sum.
  if (!(volume > 0.0) || !std::isfinite(sum)) return noise;
  // sum 100 and volume 500 give rms 0.02 and level 0.06.
  const double rms = std::sqrt(sum) / volume;
  noise.level = kSignificance * rms;
  noise.source = Describe("difference density of the fit's residuals", rms);
  return noise;
}

NoiseLevel MemberNoiseLevel(const std::vector<double>& sigmas, int members) {
  NoiseLevel noise;
  if (sigmas.empty() || members < 2) return noise;
  double sum = 0.0;
  for (double s : sigmas) sum += s * s;
  // Root mean square of the sigmas over the voxels: 0.01 and 0.03 give sqrt(0.0005) = 0.0224.
  const double rms = std::sqrt(sum / static_cast<double>(sigmas.size()));
  noise.level = kSignificance * rms;
  noise.source = Describe("standard deviation of the density over the members", rms);
  return noise;
}

void ApplyNoiseLevel(const NoiseLevel& noise, ChannelAnalysis& channel) {
  channel.noiseLevel = noise.level;
  channel.noiseSource = noise.source;
  if (std::isnan(noise.level)) return;
  // Compared by magnitude, so a negative channel's maxima are judged the same way.
  for (UniqueMaximum& m : channel.maxima) m.belowNoise = std::fabs(m.height) < noise.level;
  std::vector<BondPoint> bonds;
  for (BondPoint& b : channel.bonds)
    (std::fabs(b.point.density) < noise.level ? channel.weakPoints : bonds).push_back(std::move(b));
  channel.bonds = std::move(bonds);
}
