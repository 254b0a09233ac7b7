// Histogram of normalised residuals in bins of 0.1, written as the
// epsilon(Gauss) distribution.
#pragma once

#include <utility>
#include <vector>

// Residuals beyond this magnitude are counted in the outermost bins: a
// single reflection with an absurd sigma must not size the histogram.
constexpr float kResidualHistogramLimit = 1000.0f;

// Bins (b, count) for b = lo .. hi, residual r in bin floor(10 r + 0.5);
// one empty bin on each side. Non-finite residuals are not counted. An
// empty result when there is no residual at all.
std::vector<std::pair<int, int>> ResidualHistogram(const std::vector<float>& residuals);
