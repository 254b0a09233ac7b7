// The noise level of a density: below it a maximum or a critical point is
// not told from the noise, and a critical point is not listed as a bond.
// It is kSignificance times the rms noise of the density, taken from the
// members of the uncertainty estimate when they ran (the rms of the sigma
// map), otherwise from the residuals of the fit (the rms of the difference
// density, sqrt(sum over every reflection of |Fo - Fc|^2) / V).
#pragma once

#include <string>
#include <vector>

#include "analysis/ChannelAnalysis.h"

class MEMEngineState;

// Points count as significant from this many times the rms noise.
constexpr double kSignificance = 3.0;

struct NoiseLevel {
  double level = kNoSigma;  // NaN: none (a density file alone)
  std::string source;       // how it was found, for the report
};

// From the residuals of the engine's fit; `volume` of the cell in A^3.
NoiseLevel ResidualNoiseLevel(const MEMEngineState& engine, double volume);
// From a sigma map over the cell (per A^3).
NoiseLevel MemberNoiseLevel(const std::vector<double>& sigmas, int members);

// Marks the maxima below the level and moves the critical points below it
// out of the bonds.
void ApplyNoiseLevel(const NoiseLevel& noise, ChannelAnalysis& channel);
