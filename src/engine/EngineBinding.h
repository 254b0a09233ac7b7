// Hands a loaded data set to the engine and its results back to the
// reflection records. Templates over the data-set and record classes, so
// that the engine does not depend on their headers; the field names are
// those of the data set and of StructureFactorOSKA.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/Vector.h"
#include "engine/EngineState.h"
#include "engine/ReflectionSet.h"

// Copies the symmetry data, observations and groups of `records` (blocks in
// the order forbidden, isolated, grouped, unobserved).
template <class Record>
void LoadReflectionSet(const VectorBase& records, int forbidden, int isolated, int grouped, int groups,
                       int unobserved, const std::vector<int>& groupSizes, const double* groupValues,
                       const double* groupInvSigmas, ReflectionSet& out) {
  out = ReflectionSet();
  const int all = forbidden + isolated + grouped + unobserved;
  std::vector<int> indices;
  std::vector<double> phases;
  for (int j = 0; j < all && static_cast<size_t>(j) < records.size(); ++j) {
    const Record* r = static_cast<const Record*>(records[static_cast<size_t>(j)]);
    const size_t width = r->indexWidth_ > 0 ? static_cast<size_t>(r->indexWidth_) : 3;
    indices.clear();
    phases.clear();
    const size_t equivalents = r->indices_.size() / width;
    for (size_t e = 0; e < equivalents; ++e)
      for (size_t c = 0; c < 3; ++c) indices.push_back(c < width ? r->indices_[e * width + c] : 0);
    for (size_t k = 0; k < r->phases_.size(); ++k) phases.push_back(r->phases_[k]);
    // A record not yet expanded stands for itself alone.
    if (phases.empty()) phases = {1.0, 0.0};
    out.Append(indices, phases, (r->flags_ & 1) != 0, r->invD_, r->fObs_[0], r->fObs_[1], r->invSigma_);
    out.weight.back() = r->weight_;
  }
  out.forbiddenCount = forbidden;
  out.isolatedCount = isolated;
  out.groupedCount = grouped;
  out.groupCount = groups;
  out.unobservedCount = unobserved;
  out.groupSizes.assign(groupSizes.begin(), groupSizes.end());
  out.groupSizes.resize(static_cast<size_t>(groups), 0);
  for (int g = 0; g < groups; ++g) {
    out.groupValues.push_back(groupValues != nullptr ? groupValues[g] : 0.0);
    out.groupInvSigmas.push_back(groupInvSigmas != nullptr ? groupInvSigmas[g] : 0.0);
  }
}

// Writes the calculated structure factors, residual work fields and weights
// back into the records.
template <class Record>
void StoreReflectionResults(const ReflectionSet& set, const VectorBase& records) {
  const int all = set.AllCount();
  for (int j = 0; j < all && static_cast<size_t>(j) < records.size(); ++j) {
    Record* r = static_cast<Record*>(records[static_cast<size_t>(j)]);
    const size_t u = static_cast<size_t>(j);
    r->fCalc_[0] = set.calcA[u];
    r->fCalc_[1] = set.calcB[u];
    r->residual_[0] = set.r1[u];
    r->residual_[1] = set.r2[u];
    r->residualSq_[0] = set.r3[u];
    r->residualSq_[1] = set.r4[u];
    r->weight_ = set.weight[u];
  }
}
