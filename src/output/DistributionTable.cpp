#include "output/DistributionTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

}  // namespace

DistributionTable ComputeDistributionTable(const ReflectionSet& r, bool intensityData, bool centric) {
  DistributionTable table;
  const int first = r.FirstIsolated(), end = r.FirstGrouped() + r.groupedCount;
  if (end <= first) return table;

  double xmin = std::numeric_limits<float>::max(), xmax = 0.0;
  for (int j = first; j < end; ++j) {
    const double s = r.invD[static_cast<size_t>(j)];
    const double x = s * s * 0.25;
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
  }
  const long rowCount = 2 * static_cast<long>(std::ceil((xmax - xmin + 0.05) / 0.1)) + 1;
  if (!(rowCount > 0)) return table;
  table.rows.assign(static_cast<size_t>(rowCount), std::array<double, 8>{});

  const std::vector<double> groupObserved = GroupObservedPerMember(r, intensityData);
  for (int j = first; j < end; ++j) {
    const size_t u = static_cast<size_t>(j);
    const double s = r.invD[u];
    const double x = s * s * 0.25;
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
    const long shell = 2 * static_cast<long>(std::floor((x - xmin) / 0.1)) + 1;
    const long shifted = 2 * static_cast<long>(std::floor((x - xmin + 0.05) / 0.1));
    for (long row : {shell, shifted}) {
      // Rounding cannot push a row out of the table; clamp all the same.
      std::array<double, 8>& t = table.rows[static_cast<size_t>(std::clamp(row, 0L, rowCount - 1))];
      t[0] += m * x;
      t[1] += m * fobs2;
      t[2] += m * dsdf2;
      t[3] += residual;
      t[4] += r.weight[u] * r.weight[u];
      t[5] += m;
      t[6] += 1.0;
      t[7] += r.invSigma[u];
    }
  }
  for (std::array<double, 8>& t : table.rows) {
    for (int c : {0, 1, 2}) t[static_cast<size_t>(c)] /= t[5];
    for (int c : {3, 4, 7}) t[static_cast<size_t>(c)] /= t[6];
  }
  return table;
}
