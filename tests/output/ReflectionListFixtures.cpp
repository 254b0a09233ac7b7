/*
 * Builds ReflectionSet objects from hand-listed rows. MakeSet appends the reflections in the order
 * forbidden, isolated, group members, unobserved, then sets the block counts and group arrays.
 * After PrepareWorkArrays it writes each row's calculated, weight and derivative values at that
 * row's position in the same order. AddReflection must therefore come before the preparation, and
 * SetWorkValues after it.
 */
#include "ReflectionListFixtures.h"

namespace output_test {

void AddReflection(ReflectionSet& set, const ListedReflection& r) {
  std::vector<int> indices = {r.h, r.k, r.l};
  std::vector<double> phases = {1.0, 0.0};
  // Each extra equivalent shifts h by 10 per step, each with phase pair (1, 0): for (1,2,3) with 3
  // equivalents the indices are (1,2,3), (11,2,3), (21,2,3).
  for (int e = 1; e < r.equivalents; ++e) {
    indices.insert(indices.end(), {r.h + 10 * e, r.k, r.l});
    phases.insert(phases.end(), {1.0, 0.0});
  }
  set.Append(indices, phases, r.friedel, r.invD, r.obsA, r.obsB, r.invSigma);
}

void SetWorkValues(ReflectionSet& set, int j, const ListedReflection& r) {
  // j is the row's position in append order.
  const size_t u = static_cast<size_t>(j);
  set.calcA[u] = r.calcA;
  set.calcB[u] = r.calcB;
  set.weight[u] = r.weight;
  set.dSdFR[u] = r.dSdFR;
  set.dSdFI[u] = r.dSdFI;
}

ReflectionSet MakeSet(const std::vector<ListedReflection>& forbidden, const std::vector<ListedReflection>& isolated,
                      const std::vector<ListedGroup>& groups, const std::vector<ListedReflection>& members,
                      const std::vector<ListedReflection>& unobserved) {
  ReflectionSet set;
  std::vector<ListedReflection> all;
  // The order here fixes each row's index, which SetWorkValues below relies on.
  for (const auto* block : {&forbidden, &isolated, &members, &unobserved})
    all.insert(all.end(), block->begin(), block->end());
  for (const ListedReflection& r : all) AddReflection(set, r);
  set.forbiddenCount = static_cast<int>(forbidden.size());
  set.isolatedCount = static_cast<int>(isolated.size());
  set.groupedCount = static_cast<int>(members.size());
  set.groupCount = static_cast<int>(groups.size());
  set.unobservedCount = static_cast<int>(unobserved.size());
  for (const ListedGroup& g : groups) {
    set.groupSizes.push_back(g.size);
    set.groupValues.push_back(g.value);
    set.groupInvSigmas.push_back(g.invSigma);
  }
  set.PrepareWorkArrays();
  // groupCalc is written by index, so it must already be sized by PrepareWorkArrays.
  for (size_t g = 0; g < groups.size(); ++g) set.groupCalc[g] = groups[g].calc;
  for (size_t j = 0; j < all.size(); ++j) SetWorkValues(set, static_cast<int>(j), all[j]);
  return set;
}

}  // namespace output_test
