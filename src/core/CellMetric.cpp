#include "core/CellMetric.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "core/Matrix4D.h"

namespace {

using Metric = std::array<std::array<double, 3>, 3>;
using Parameters = std::array<double, 6>;  // a b c alpha beta gamma

constexpr double kDegree = M_PI / 180.0;
// Relations of the averaged reference metric hold to rounding only.
constexpr double kExactRelation = 1e-9;
// A cell of no symmetry whose averaged metric shows which relations a group
// imposes: any equality in it comes from the group, not from the numbers.
constexpr Parameters kReferenceCell = {1.0, 1.37, 1.83, 83.0, 97.0, 109.0};
const char* const kParameterNames[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
// The angles a lattice's symmetry can fix, by their cosines: 90, 120 and 60 degrees.
constexpr double kFixedCosines[3] = {0.0, -0.5, 0.5};

Metric MetricOf(const Parameters& p) {
  Metric g{};
  for (int i = 0; i < 3; ++i) g[i][i] = p[i] * p[i];
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;  // angle i lies between axes j and k
    g[j][k] = g[k][j] = p[j] * p[k] * std::cos(p[3 + i] * kDegree);
  }
  return g;
}

Parameters ParametersOf(const Metric& g) {
  Parameters p{};
  for (int i = 0; i < 3; ++i) p[i] = std::sqrt(g[i][i]);
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    p[3 + i] = std::acos(std::fmax(-1.0, std::fmin(1.0, g[j][k] / (p[j] * p[k])))) / kDegree;
  }
  return p;
}

// The mean of R^T G R over the rotations R of the operator list: the metric
// every operator keeps that lies nearest the given one.
Metric AveragedMetric(const Metric& g, const VectorBase& operators) {
  Metric sum{};
  for (size_t n = 0; n < operators.size(); ++n) {
    const double* m = static_cast<const Matrix4D*>(operators[n])->m;
    auto r = [m](int row, int column) { return m[column * 4 + row]; };
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) sum[i][j] += r(k, i) * g[k][l] * r(l, j);
  }
  const double count = operators.empty() ? 1.0 : static_cast<double>(operators.size());
  for (auto& row : sum)
    for (double& value : row) value /= count;
  return sum;
}

bool Disagree(int index, double given, double wanted) {
  if (index < 3) return std::fabs(given - wanted) > kCellLengthTolerance * std::fabs(wanted);
  return std::fabs(given - wanted) > kCellAngleTolerance;
}

void AppendRelation(std::string& text, const char* relation) {
  if (!text.empty()) text += ", ";
  text += relation;
}

// The relations the group imposes (equal lengths, fixed angles, equal
// angles) that the given cell breaks, read off the averaged reference cell.
std::string BrokenRelations(const Parameters& given, const VectorBase& operators) {
  const Parameters reference = ParametersOf(AveragedMetric(MetricOf(kReferenceCell), operators));
  std::string text;
  char relation[128];
  bool fixed[6] = {false, false, false, false, false, false};
  for (int i = 3; i < 6; ++i) {
    const double cosine = std::cos(reference[i] * kDegree);
    for (double value : kFixedCosines) {
      if (std::fabs(cosine - value) > kExactRelation) continue;
      fixed[i] = true;
      const double angle = std::acos(value) / kDegree;
      if (!Disagree(i, given[i], angle)) continue;
      std::snprintf(relation, sizeof relation, "%s = %g (%g)", kParameterNames[i], angle, given[i]);
      AppendRelation(text, relation);
    }
  }
  // Equal lengths, and equal angles that no value fixes (a rhombohedral cell).
  for (int i = 1; i < 6; ++i) {
    for (int j = i < 3 ? 0 : 3; j < i; ++j) {
      if (fixed[i] || std::fabs(reference[i] - reference[j]) > kExactRelation * reference[j] ||
          !Disagree(i, given[i], given[j]))
        continue;
      std::snprintf(relation, sizeof relation, "%s = %s (%g and %g)", kParameterNames[i], kParameterNames[j],
                    given[i], given[j]);
      AppendRelation(text, relation);
    }
  }
  return text;
}

}  // namespace

bool CellHasGroupMetric(const UnitCell& cell, std::string& disagreement) {
  Parameters given{};
  for (int i = 0; i < 6; ++i) given[i] = cell.cell_[i];
  const Parameters kept = ParametersOf(AveragedMetric(MetricOf(given), cell.operators_));
  bool agree = true;
  for (int i = 0; i < 6; ++i) agree = agree && !Disagree(i, given[i], kept[i]);
  if (agree) return true;
  disagreement = BrokenRelations(given, cell.operators_);
  if (disagreement.empty()) {
    // A setting whose relations are none of the above: give the nearest cell the group keeps.
    char nearest[160];
    std::snprintf(nearest, sizeof nearest, "a cell such as %.6g %.6g %.6g %.6g %.6g %.6g", kept[0], kept[1],
                  kept[2], kept[3], kept[4], kept[5]);
    disagreement = nearest;
  }
  return false;
}
