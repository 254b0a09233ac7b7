/*
 * Turns the engine's reflection set into the dual's list of data components and moves values
 * between that list and the per-reflection arrays. BuildDualObservations appends components in a
 * fixed order: forbidden reflections with target zero, then isolated reflections with their
 * observed parts, then one real component per group. A negative reflection index -1 - g names
 * group g throughout. ExpandMultipliers and ContractStructureFactors walk that same encoding in
 * opposite directions. ReadTargets keeps the layout and only replaces the targets.
 */
#include "engine/DualObservations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "engine/EngineState.h"

std::string DualInapplicable(const MEMEngineState& engine) {
  const MEMSettings& s = *engine.in_.settings;
  // f000Minus must be exactly zero and f000Plus above zero; the negated comparison also rejects a
  // NaN total.
  if (engine.in_.f000Minus != 0.0 || !(engine.in_.f000Plus > 0.0)) return "the density has a negative channel";
  // The entropy counts as generalized only when all three parameters are nonzero.
  if (s.jsA_ != 0.0 && s.jsB_ != 0.0 && s.jsC_ != 0.0) return "the entropy is the generalized one";
  if (!(s.weightCn_[0] > 0.0)) return "the order-2 constraint has no weight";
  // Only entries above zero count as in use, so zeros after the first entry pass.
  for (size_t i = 1; i < s.weightCn_.size(); ++i)
    if (s.weightCn_[i] > 0.0) return "higher-order constraints are in use";
  if (engine.refl_.groupCount > 0 && s.intensityData_ == 0)
    return "groups of amplitudes are not linear in the density";
  if (engine.ObservationCount() <= 0) return "there are no observations";
  return std::string();
}

namespace {

// Appends to every parallel array at once so they stay the same length, which Count() reads
// through target.
void AddComponent(DualObservations& obs, int reflection, bool imaginary, double target, double curvature,
                  double scale, double multiplicity) {
  obs.multiplicity.push_back(multiplicity);
  obs.reflection.push_back(reflection);
  obs.imaginary.push_back(imaginary ? 1 : 0);
  obs.target.push_back(target);
  obs.curvature.push_back(curvature);
  obs.scale.push_back(scale);
}

}  // namespace

DualObservations BuildDualObservations(const MEMEngineState& engine) {
  const ReflectionSet& r = engine.refl_;
  const bool acentric = engine.in_.centricity != kCentrosymmetric;
  const double fraction = engine.in_.settings->weightCn_[0];
  const double observations = engine.ObservationCount();
  DualObservations obs;
  // wCONSTR = meanWeight sum W |F|^2 over the forbidden reflections +
  // fraction/N (sum W q^2 |Fo - F|^2 over isolated ones + groups' terms).
  for (int j = 0; j < r.forbiddenCount; ++j) {
    const size_t u = static_cast<size_t>(j);
    // Forbidden example: meanWeight 1 and weight 2 give h = 4 and scale sqrt(2), with target 0.
    const double h = 2.0 * engine.meanWeight_ * r.weight[u];
    const double scale = std::sqrt(0.5 * h);
    AddComponent(obs, j, false, 0.0, h, scale, r.Multiplicity(j));
    // Acentric data add the imaginary part with the same curvature and scale.
    if (acentric) AddComponent(obs, j, true, 0.0, h, scale, r.Multiplicity(j));
  }
  for (int j = r.FirstIsolated(); j < r.FirstGrouped(); ++j) {
    const size_t u = static_cast<size_t>(j);
    const double q = r.invSigma[u], w = r.weight[u];
    // Example: fraction 1, w 1, q 0.5 and 100 observations give h = 0.005, while scale = q sqrt(w)
    // = 0.5 does not depend on fraction or count.
    const double h = 2.0 * fraction * w * q * q / observations;
    const double scale = q * std::sqrt(w);
    AddComponent(obs, j, false, r.obsA[u], h, scale, r.Multiplicity(j));
    if (acentric) AddComponent(obs, j, true, r.obsB[u], h, scale, r.Multiplicity(j));
  }
  // The grouped block lists each group's members one after another from FirstGrouped, so member
  // advances by the group's size.
  int member = r.FirstGrouped();
  for (int g = 0; g < r.groupCount; ++g) {
    const size_t ug = static_cast<size_t>(g);
    const int size = r.groupSizes[ug];
    int mg = 0;
    for (int j = member; j < member + size; ++j) mg += r.Multiplicity(j);
    obs.groupFirst.push_back(member);
    obs.groupMultiplicity.push_back(mg);
    const double v = r.groupInvSigmas[ug];
    // A group takes its first member's weight, or 1 when it has no members.
    const double w = size > 0 ? r.weight[static_cast<size_t>(member)] : 1.0;
    const double h = 2.0 * fraction * w * v * v / observations;
    // Groups get only a real component, and their stored multiplicity is at least 1, whereas
    // groupMultiplicity keeps the raw sum mg.
    AddComponent(obs, -1 - g, false, r.groupValues[ug], h, v * std::sqrt(w), std::max(1, mg));
    member += size;
  }
  GroupRepeatedComponents(obs, r);
  return obs;
}

void ReadTargets(const MEMEngineState& engine, DualObservations& obs) {
  const ReflectionSet& r = engine.refl_;
  // Assumes obs was built for this engine, since only the targets are rewritten.
  for (int k = 0; k < obs.Count(); ++k) {
    const size_t u = static_cast<size_t>(k);
    const int j = obs.reflection[u];
    if (j < 0)
      obs.target[u] = r.groupValues[static_cast<size_t>(-1 - j)];
    else if (j < r.forbiddenCount)
      obs.target[u] = 0.0;
    else
      obs.target[u] = obs.imaginary[u] ? r.obsB[static_cast<size_t>(j)] : r.obsA[static_cast<size_t>(j)];
  }
}

namespace {

// The same for every listed form of one reflection: the smallest of its
// equivalents and their opposites.
std::array<int, 4> CoefficientKey(const ReflectionSet& r, int j, bool imaginary) {
  // The fourth entry carries the imaginary flag, so the real and imaginary parts of one
  // coefficient fall in different classes.
  std::array<int, 4> key{{0, 0, 0, imaginary ? 1 : 0}};
  bool first = true;
  for (int e = r.eqStart[static_cast<size_t>(j)]; e < r.eqStart[static_cast<size_t>(j) + 1]; ++e) {
    const int* h = &r.eqIndex[3 * static_cast<size_t>(e)];
    for (int sign : {1, -1}) {
      const std::array<int, 4> candidate{{sign * h[0], sign * h[1], sign * h[2], key[3]}};
      // Lexicographic minimum over each equivalent and its negation. Example: equivalents (1,0,0)
      // and (0,1,0) give (-1,0,0); with no equivalents the key stays (0,0,0,flag).
      if (first || candidate < key) key = candidate;
      first = false;
    }
  }
  return key;
}

}  // namespace

void GroupRepeatedComponents(DualObservations& obs, const ReflectionSet& r) {
  // The map's key order fixes the order of the classes; each group component then becomes a class
  // of its own after all of them.
  std::map<std::array<int, 4>, std::vector<int>> classes;
  std::vector<std::vector<int>> singles;
  for (int k = 0; k < obs.Count(); ++k) {
    const int j = obs.reflection[static_cast<size_t>(k)];
    if (j < 0)
      singles.push_back({k});
    else
      classes[CoefficientKey(r, j, obs.imaginary[static_cast<size_t>(k)] != 0)].push_back(k);
  }
  // classStart starts at 0 and gains one end offset per class, giving one more entry than there
  // are classes.
  obs.classStart.assign(1, 0);
  obs.classMembers.clear();
  auto add = [&](const std::vector<int>& members) {
    obs.classMembers.insert(obs.classMembers.end(), members.begin(), members.end());
    obs.classStart.push_back(static_cast<int>(obs.classMembers.size()));
  };
  for (const auto& c : classes) add(c.second);
  for (const auto& c : singles) add(c);
}

void ExpandMultipliers(const DualObservations& obs, const MEMEngineState& engine, const double* y, double* dA,
                       double* dB) {
  const ReflectionSet& r = engine.refl_;
  // Every fitted entry starts at zero, so a part with no component, such as a centric imaginary
  // part, gets no derivative.
  std::fill(dA, dA + r.FittedCount(), 0.0);
  std::fill(dB, dB + r.FittedCount(), 0.0);
  for (int k = 0; k < obs.Count(); ++k) {
    const size_t u = static_cast<size_t>(k);
    const int j = obs.reflection[u];
    if (j >= 0) {
      (obs.imaginary[u] ? dB : dA)[j] = y[k];
      continue;
    }
    // A group's intensity is sum M_j A_j / M_g: each member takes its share.
    const size_t g = static_cast<size_t>(-1 - j);
    const int first = obs.groupFirst[g], size = r.groupSizes[g];
    const double mg = obs.groupMultiplicity[g];
    // Example: members with M 2 and 6 (M_g 8) take y/4 and 3y/4; only the real parts dA are
    // touched.
    for (int m = first; m < first + size; ++m) dA[m] = y[k] * r.Multiplicity(m) / mg;
  }
}

void ContractStructureFactors(const DualObservations& obs, const MEMEngineState& engine, const double* A,
                              const double* B, double* c) {
  const ReflectionSet& r = engine.refl_;
  for (int k = 0; k < obs.Count(); ++k) {
    const size_t u = static_cast<size_t>(k);
    const int j = obs.reflection[u];
    if (j >= 0) {
      c[k] = obs.imaginary[u] ? B[j] : A[j];
      continue;
    }
    const size_t g = static_cast<size_t>(-1 - j);
    const int first = obs.groupFirst[g], size = r.groupSizes[g];
    double sum = 0.0;
    for (int m = first; m < first + size; ++m) sum += r.Multiplicity(m) * A[m];
    // A multiplicity-weighted mean of the members' A, the transpose of the split in
    // ExpandMultipliers.
    c[k] = sum / obs.groupMultiplicity[g];
  }
}
