// The engine's view of the reflection list: contiguous per-reflection arrays
// in the list order forbidden, isolated, grouped, unobserved, with the
// symmetry data the transforms need and the work fields the fit writes.
// Contiguous arrays keep the per-cycle loops free of pointer chasing.
#pragma once

#include <cstddef>
#include <vector>

struct ReflectionSet {
  int forbiddenCount = 0;
  int isolatedCount = 0;
  int groupedCount = 0;  // members of all groups
  int groupCount = 0;
  int unobservedCount = 0;

  int FittedCount() const { return forbiddenCount + isolatedCount + groupedCount; }
  int AllCount() const { return FittedCount() + unobservedCount; }
  int FirstIsolated() const { return forbiddenCount; }
  int FirstGrouped() const { return forbiddenCount + isolatedCount; }

  // Symmetry data, per reflection j: equivalents eqStart[j] .. eqStart[j+1]-1
  // with indices eqIndex[3e..3e+2] (the first is the reflection's own) and
  // phase pair eqPhase[2e], eqPhase[2e+1].
  std::vector<int> eqStart{0};
  std::vector<int> eqIndex;
  std::vector<double> eqPhase;
  std::vector<unsigned char> friedel;  // 1: the Friedel mate is not listed
  std::vector<double> invD;

  // Observations: (Ao, Bo), or Fo in the first for centrosymmetric data.
  std::vector<double> obsA, obsB;
  std::vector<double> invSigma;  // q_j
  std::vector<double> weight;    // W_j

  // Calculated structure factors and residual work fields r1 .. r4.
  std::vector<double> calcA, calcB;
  std::vector<double> r1, r2, r3, r4;

  // Derivatives of the constraint (fitted reflections) and Fourier
  // components of the entropy gradient (every reflection).
  std::vector<double> dCdA, dCdB;
  std::vector<double> dSdFR, dSdFI;

  // Groups of overlapping reflections, in list order.
  std::vector<int> groupSizes;
  std::vector<double> groupValues, groupInvSigmas, groupCalc;
  std::vector<int> groupMultiplicity;  // M_g

  int EquivalentCount(int j) const { return eqStart[j + 1] - eqStart[j]; }
  const int* OwnIndices(int j) const { return &eqIndex[3 * eqStart[j]]; }
  // M_j: listed equivalents, doubled when the Friedel mate is not listed.
  int Multiplicity(int j) const { return EquivalentCount(j) * (friedel[j] ? 2 : 1); }

  // Appends one reflection record; equivalents are (h, k, l) triples with
  // their phase pairs, the reflection's own indices first.
  void Append(const std::vector<int>& indices, const std::vector<double>& phases, bool friedelMissing,
              double oneOverD, double observedA, double observedB, double inverseSigma);
  // Sizes the calculated, residual and derivative arrays and the group
  // arrays (values kept) for the current counts; the work fields become 0.
  void PrepareWorkArrays();
};
