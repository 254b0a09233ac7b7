/*
 * Checks ResidualHistogram against a table of cases. The returned (bin, count) pairs must have the
 * expected size, and their bin numbers must rise by one from the expected first bin. Each
 * non-empty bin must hold its listed count, and no other bin may hold anything.
 */
#include "engine/ResidualHistogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct HistogramCase {
  std::string name;
  std::vector<float> residuals;
  int firstBin, binCount;
  std::vector<std::pair<int, int>> filled;  // (bin, count) of every non-empty bin
};

class ResidualHistogramCases : public ::testing::TestWithParam<HistogramCase> {};

TEST_P(ResidualHistogramCases, BinsSpanTheResidualsWithinTheLimit) {
  const HistogramCase& c = GetParam();
  const auto bins = ResidualHistogram(c.residuals);
  ASSERT_EQ(static_cast<int>(bins.size()), c.binCount);
  // Empty cases stop after the size check, since front() needs a bin.
  if (bins.empty()) return;
  EXPECT_EQ(bins.front().first, c.firstBin);
  for (size_t k = 0; k < bins.size(); ++k) EXPECT_EQ(bins[k].first, c.firstBin + static_cast<int>(k));
  // Comparing the total of all counts with the listed ones catches counts in bins a case does not
  // list.
  int total = 0;
  for (const auto& bin : bins) total += bin.second;
  int expectedTotal = 0;
  for (const auto& f : c.filled) {
    expectedTotal += f.second;
    EXPECT_EQ(bins[static_cast<size_t>(f.first - c.firstBin)].second, f.second) << "bin " << f.first;
  }
  EXPECT_EQ(total, expectedTotal);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The cases expect bin round(10 r) with one empty bin on each side, e.g. 0.24 in bin 2 of bins 1
// to 3, end bins at ±10000, and non-finite residuals dropped.
INSTANTIATE_TEST_SUITE_P(
    Residuals, ResidualHistogramCases,
    ::testing::Values(HistogramCase{"OneResidual", {0.24f}, 1, 3, {{2, 1}}},
                      HistogramCase{"NegativeAndPositive", {-0.26f, 0.34f, 0.3f}, -4, 9, {{-3, 1}, {3, 2}}},
                      // A reflection with sigma 1e-12 must not ask for 1e13 bins.
                      HistogramCase{
                          "HugeResidualCountedInTheLastBin", {0.0f, 3e12f}, -1, 10003, {{0, 1}, {10000, 1}}},
                      HistogramCase{"HugeNegativeResidual", {-2e30f, 0.0f}, -10001, 10003, {{-10000, 1}, {0, 1}}},
                      HistogramCase{"NonFiniteResidualsAreNotCounted", {kNaN, 0.5f, kInf, -kInf}, 4, 3, {{5, 1}}},
                      HistogramCase{"OnlyNonFiniteResidualsGiveNoBins", {kNaN, kInf}, 0, 0, {}},
                      HistogramCase{"NoResiduals", {}, 0, 0, {}}),
    [](const ::testing::TestParamInfo<HistogramCase>& info) { return info.param.name; });

}  // namespace
