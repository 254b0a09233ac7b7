/*
 * Counts finite residuals, clamped to ±kResidualHistogramLimit, into bins of 0.1: one pass finds
 * the extremes that size the bins, a second fills them.
 */
#include "engine/ResidualHistogram.h"

#include <algorithm>
#include <cmath>

namespace {

int BinOf(float r) { return static_cast<int>(std::floor(10.0f * r + 0.5f)); }

}  // namespace

std::vector<std::pair<int, int>> ResidualHistogram(const std::vector<float>& residuals) {
  float high = -kResidualHistogramLimit, low = kResidualHistogramLimit;
  for (float r : residuals) {
    if (!std::isfinite(r)) continue;
    high = std::max(high, std::min(r, kResidualHistogramLimit));
    low = std::min(low, std::max(r, -kResidualHistogramLimit));
  }
  const int lo = BinOf(low) - 1;
  // Residuals -0.04 and 0.26 fall in bins 0 and 3, so lo = -1 and count = 6, giving bins -1 .. 4.
  const int count = BinOf(high) + 2 - lo;
  std::vector<std::pair<int, int>> bins;
  // When every residual is non-finite, low stays above high, so count is negative and the result
  // is empty.
  if (residuals.empty() || count <= 0) return bins;
  bins.assign(static_cast<size_t>(count), {0, 0});
  for (int k = 0; k < count; ++k) bins[static_cast<size_t>(k)].first = lo + k;
  for (float r : residuals) {
    if (!std::isfinite(r)) continue;
    const float clamped = std::clamp(r, -kResidualHistogramLimit, kResidualHistogramLimit);
    ++bins[static_cast<size_t>(BinOf(clamped) - lo)].second;
  }
  return bins;
}
