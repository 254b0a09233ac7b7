#include "output/DistributionTable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "engine/ReflectionSet.h"

namespace {

// |Fobs|^2 (intensity data: |Iobs|) of each group member from its group's value.
std::vector<double> GroupObservedPerMember(const ReflectionSet& r, bool intensityData) {
  std::vector<double> values;
  values.reserve(static_cast<size_t>(r.groupedCount));
  for (int g = 0; g < r.groupCount; ++g) {
    const double value = r.groupValues[static_cast<size_t>(g)];
    const double observed = intensityData ? std::fabs(value) : value * value;
    values.insert(values.end(), static_cast<size_t>(std::max(0, r.groupSizes[static_cast<size_t>(g)])), observed);
  }
  values.resize(static_cast<size_t>(r.groupedCount), 0.0);
  return values;
}

// The values one reflection adds to each of its two rows.
std::array<double, 8> Contribution(const ReflectionSet& r, size_t u, double x, bool intensityData, bool centric,
                                   const std::vector<double>& groupObserved) {
  const int j = static_cast<int>(u);
  const double m = r.Multiplicity(j);
  double fobs2, dsdf2, residual;
  if (j >= r.FirstGrouped() && r.obsA[u] == 0.0 && r.obsB[u] == 0.0) {
    // A member read without a value of its own: its group's value stands for it.
    fobs2 = groupObserved[static_cast<size_t>(j - r.FirstGrouped())];
    dsdf2 = r.dSdFR[u] * r.dSdFR[u] + (intensityData || centric ? 0.0 : r.dSdFI[u] * r.dSdFI[u]);
    residual = intensityData || centric ? r.r3[u] : r.r3[u] + r.r4[u];
  } else if (intensityData) {
    fobs2 = std::fabs(r.obsA[u]);
    dsdf2 = r.dSdFR[u] * r.dSdFR[u];
    residual = r.r3[u];
  } else if (centric) {
    fobs2 = r.obsA[u] * r.obsA[u];
    dsdf2 = r.dSdFR[u] * r.dSdFR[u];
    residual = r.r3[u];
  } else {
    fobs2 = r.obsA[u] * r.obsA[u] + r.obsB[u] * r.obsB[u];
    dsdf2 = r.dSdFR[u] * r.dSdFR[u] + r.dSdFI[u] * r.dSdFI[u];
    residual = r.r3[u] + r.r4[u];
  }
  return {m * x, m * fobs2, m * dsdf2, residual, r.weight[u] * r.weight[u], m, 1.0, r.invSigma[u]};
}

// A shell number from a value in shell widths; bounded, so that no value
// (not even a non-finite one) overflows the conversion.
long ShellNumber(double widths) {
  constexpr double kLargestShell = 1e15;
  const double shell = std::floor(widths);
  if (!(shell > 0.0)) return 0;
  return static_cast<long>(std::min(shell, kLargestShell));
}

}  // namespace

DistributionTable ComputeDistributionTable(const ReflectionSet& r, bool intensityData, bool centric) {
  DistributionTable table;
  const int first = r.FirstIsolated(), end = r.FirstGrouped() + r.groupedCount;
  if (end <= first) return table;

  double xmin = std::numeric_limits<float>::max();
  for (int j = first; j < end; ++j) {
    const double s = r.invD[static_cast<size_t>(j)];
    xmin = std::min(xmin, s * s * 0.25);
  }
  // (shell, reflection) for both rows of every reflection, sorted: each row
  // then sums its reflections in list order.
  std::vector<std::pair<long, int>> entries;
  entries.reserve(2 * static_cast<size_t>(end - first));
  for (int j = first; j < end; ++j) {
    const double s = r.invD[static_cast<size_t>(j)];
    const double x = s * s * 0.25;
    entries.emplace_back(2 * ShellNumber((x - xmin) / 0.1) + 1, j);
    entries.emplace_back(2 * ShellNumber((x - xmin + 0.05) / 0.1), j);
  }
  std::sort(entries.begin(), entries.end());

  const std::vector<double> groupObserved = GroupObservedPerMember(r, intensityData);
  for (const auto& [shell, j] : entries) {
    if (table.shells.empty() || table.shells.back() != shell) {
      table.shells.push_back(shell);
      table.rows.push_back({});
    }
    const size_t u = static_cast<size_t>(j);
    const double s = r.invD[u];
    const std::array<double, 8> add = Contribution(r, u, s * s * 0.25, intensityData, centric, groupObserved);
    std::array<double, 8>& t = table.rows.back();
    for (size_t c = 0; c < t.size(); ++c) t[c] += add[c];
  }
  for (std::array<double, 8>& t : table.rows) {
    for (int c : {0, 1, 2}) t[static_cast<size_t>(c)] /= t[5];
    for (int c : {3, 4, 7}) t[static_cast<size_t>(c)] /= t[6];
  }
  return table;
}
