// Settings of the density analysis (maxima, basins, bond critical points,
// profiles and sections): the analysis_* keywords of the condition file.
#pragma once

#include <string>
#include <vector>

// The default threshold for maxima: this fraction of the highest value.
constexpr double kDefaultRelativeThreshold = 0.01;
// Neighbours farther apart than this are not searched for a bond critical
// point (angstrom).
constexpr double kDefaultBondMax = 3.5;
// Sample points along a line, or along the longer side of a section.
constexpr int kDefaultProfilePoints = 101;
constexpr int kMaxProfilePoints = 2001;
// Members of the uncertainty estimate: each costs a (short) analysis.
constexpr int kMaxUncertaintyMembers = 1000;
// The draws repeat from run to run unless another seed is asked for.
constexpr unsigned long long kDefaultUncertaintySeed = 1;

// A segment between two fractional points.
struct AnalysisLine {
  double from[3] = {0, 0, 0};
  double to[3] = {0, 0, 0};
  int points = kDefaultProfilePoints;
};

// A plane through three fractional points: the first is the origin, the
// second sets the first axis, the third the side of the second axis.
struct AnalysisSection {
  double origin[3] = {0, 0, 0};
  double along[3] = {0, 0, 0};
  double across[3] = {0, 0, 0};
  int points = kDefaultProfilePoints;
};

struct AnalysisSettings {
  bool enabled = false;   // analyse the final density of a MEM run
  std::string modelPath;  // CIF that names the atoms; empty: prior_model, or none
  // Maxima lower than this are not reported: a fraction of the highest
  // value when `thresholdRelative`, else content per cubic angstrom.
  double threshold = kDefaultRelativeThreshold;
  bool thresholdRelative = true;
  double bondMax = kDefaultBondMax;  // angstrom
  std::vector<AnalysisLine> lines;
  std::vector<AnalysisSection> sections;
  // Further analyses on observations drawn from their uncertainties (0: none)
  // and the seed of the first draw (member k draws from seed and k).
  int uncertaintyMembers = 0;
  unsigned long long uncertaintySeed = kDefaultUncertaintySeed;
};
