/*
 * Fills the per-reflection arrays one record at a time, then sizes the work arrays once the counts
 * are final. Each Append extends eqStart from its last entry.
 */
#include "engine/ReflectionSet.h"

void ReflectionSet::Append(const std::vector<int>& indices, const std::vector<double>& phases, bool friedelMissing,
                           double oneOverD, double observedA, double observedB, double inverseSigma) {
  // A trailing incomplete index triple is dropped.
  const size_t count = indices.size() / 3;
  eqIndex.insert(eqIndex.end(), indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(3 * count));
  for (size_t e = 0; e < count; ++e) {
    // An equivalent without a full phase pair gets the pair (1, 0).
    eqPhase.push_back(2 * e + 1 < phases.size() ? phases[2 * e] : 1.0);
    eqPhase.push_back(2 * e + 1 < phases.size() ? phases[2 * e + 1] : 0.0);
  }
  // eqStart starts as {0}, so back() always exists.
  eqStart.push_back(eqStart.back() + static_cast<int>(count));
  friedel.push_back(friedelMissing ? 1 : 0);
  invD.push_back(oneOverD);
  obsA.push_back(observedA);
  obsB.push_back(observedB);
  invSigma.push_back(inverseSigma);
  weight.push_back(1.0);
}

void ReflectionSet::PrepareWorkArrays() {
  const size_t all = static_cast<size_t>(AllCount());
  const size_t fitted = static_cast<size_t>(FittedCount());
  // Weights already appended are kept; only new entries get 1.
  weight.resize(all, 1.0);
  for (std::vector<double>* v : {&calcA, &calcB, &r1, &r2, &r3, &r4, &dSdFR, &dSdFI}) v->assign(all, 0.0);
  dCdA.assign(fitted, 0.0);
  dCdB.assign(fitted, 0.0);
  const size_t groups = static_cast<size_t>(groupCount);
  // resize keeps existing group values and sizes, which the fit reads.
  groupSizes.resize(groups, 0);
  groupValues.resize(groups, 0.0);
  groupInvSigmas.resize(groups, 0.0);
  groupCalc.assign(groups, 0.0);
  groupMultiplicity.assign(groups, 0);
}
