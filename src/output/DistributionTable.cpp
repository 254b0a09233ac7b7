#include "output/DistributionTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/ReflectionSet.h"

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

  for (int j = first; j < end; ++j) {
    const size_t u = static_cast<size_t>(j);
    const double s = r.invD[u];
    const double x = s * s * 0.25;
    const double m = r.Multiplicity(j);
    double fobs2, dsdf2, residual;
    if (intensityData) {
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
