// The constraint as the dual of the MEM problem sees it: one multiplier per
// independent component of the data (the real part, and the imaginary part
// for acentric data, of each forbidden and isolated reflection; one per
// group of intensities), each with its target value and the curvature of
// the constraint along it. The constraint is then a sum of squares that is
// linear in the density: sum over k of h_k (c_k - b_k)^2 / 2.
#pragma once

#include <string>
#include <vector>

class MEMEngineState;

struct DualObservations {
  // Component k: fitted reflection reflection[k] (imaginary part when
  // imaginary[k]), or, when reflection[k] < 0, group -1 - reflection[k].
  std::vector<int> reflection;
  std::vector<unsigned char> imaginary;
  std::vector<double> target;     // b_k
  std::vector<double> curvature;  // h_k: second derivative of wCONSTR along c_k
  // 1/sigma_k in the weight of the fit: a gradient component times this is
  // a misfit in standard uncertainties.
  std::vector<double> scale;
  // M of the component's reflection (M_g of a group): the data part of the
  // dual's Hessian has a diagonal near F(000) / (2M), the preconditioner's.
  std::vector<double> multiplicity;
  std::vector<int> groupFirst, groupMultiplicity;  // first member and M_g per group
  // Components that are one Fourier coefficient measured more than once
  // (unmerged data, or equivalents listed apart) move the density alike:
  // the data part of the Hessian cannot tell them apart, only the quadratic
  // part does. Classes of such components: members classMembers[classStart[c]
  // .. classStart[c+1]-1]; every component is in one class.
  std::vector<int> classStart, classMembers;
  int Count() const { return static_cast<int>(target.size()); }
};

// Why the dual cannot solve this engine's problem (empty when it can): it
// needs one positive channel, the Shannon entropy, the order-2 constraint
// alone and, for groups, intensities (amplitude groups are not linear in
// the density).
std::string DualInapplicable(const MEMEngineState& engine);

DualObservations BuildDualObservations(const MEMEngineState& engine);
// The targets b_k again from the observations the engine holds now (the
// same components, other values: a redrawn data set).
void ReadTargets(const MEMEngineState& engine, DualObservations& obs);
struct ReflectionSet;
// Fills the classes of repeated components (singletons for the rest).
void GroupRepeatedComponents(DualObservations& obs, const ReflectionSet& reflections);

// The multipliers y as constraint derivatives per fitted reflection (dA, dB:
// FittedCount each, overwritten), the form the backward transform reads.
void ExpandMultipliers(const DualObservations& obs, const MEMEngineState& engine, const double* y, double* dA,
                       double* dB);
// The calculated values c_k of the components from the calculated structure
// factors A, B (the adjoint of ExpandMultipliers).
void ContractStructureFactors(const DualObservations& obs, const MEMEngineState& engine, const double* A,
                              const double* B, double* c);
