// The analysis of one density channel: maxima above the threshold grouped
// into symmetry-unique sites, their Bader basins, the bond critical points
// between neighbours, and the interpolated values of the profiles.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "analysis/BaderBasins.h"
#include "analysis/BondCriticalPoints.h"
#include "analysis/DensityGrid.h"
#include "settings/AnalysisSettings.h"

// A standard deviation that was not estimated (no members, or fewer than
// two members with a matching point).
constexpr double kNoSigma = std::numeric_limits<double>::quiet_NaN();

// An atom of the structure model, placed in the density's cell.
struct ModelSite {
  std::string label;
  double fract[3] = {0, 0, 0};
  double electrons = 0.0;  // Z times the occupancy
};

struct AnalysisOptions {
  double threshold = kDefaultRelativeThreshold;
  bool thresholdRelative = true;
  double bondMax = kDefaultBondMax;
  BasinMethod method = BasinMethod::kNearGrid;
  std::vector<ModelSite> atoms;  // empty: maxima are numbered
  bool charges = false;          // Z - N for the matched atoms (electron densities)
  std::vector<AnalysisLine> lines;
  std::vector<AnalysisSection> sections;
  // The bond critical points are searched; the members of an uncertainty
  // estimate read their density at the solution's points instead.
  bool searchBonds = true;
};

// A symmetry-unique maximum with its basin.
struct UniqueMaximum {
  std::string label;
  double fract[3] = {0, 0, 0};
  double height = 0.0;  // signed as the channel
  int multiplicity = 1;
  std::string nearestAtom;     // empty without a model
  double distance = 0.0;       // to the nearest atom, angstrom
  std::vector<size_t> basins;  // the equivalent maxima found in the cell
  double content = 0.0;        // mean over `basins`, signed as the channel
  double contentSpread = 0.0;  // largest minus smallest over `basins`
  double volume = 0.0;         // mean basin volume, cubic angstrom
  bool hasCharge = false;
  double charge = 0.0;
  // Standard deviations over the members drawn from the data's uncertainties.
  double heightSigma = kNoSigma;
  double contentSigma = kNoSigma;
  bool belowNoise = false;  // lower than the noise level
};

struct BondPoint {
  std::string from, to;
  double distance = 0.0;           // between the two maxima, angstrom
  CriticalPoint point;             // density and curvatures signed as the channel
  double densitySigma = kNoSigma;  // over the members
  double laplacianSigma = kNoSigma;
  // Interpolation errors estimated from a grid twice as coarse.
  double densityGridError = kNoSigma;
  double laplacianGridError = kNoSigma;
};

struct ChannelAnalysis {
  double sign = 1.0;       // -1 for the negative channel
  double total = 0.0;      // content of the cell
  double highest = 0.0;    // highest refined maximum (magnitude)
  double threshold = 0.0;  // magnitude used
  size_t gridMaxima = 0;   // all maxima of the grid
  int refinementPasses = 0;
  size_t lastPassChanges = 0;  // voxels still moving after the last pass (0: converged)
  std::vector<UniqueMaximum> maxima;
  size_t otherBasins = 0;  // basins of maxima below the threshold
  double otherContent = 0.0;
  double otherVolume = 0.0;
  double basinTotal = 0.0;  // every basin of the cell
  std::vector<BondPoint> bonds;
  size_t pairsSearched = 0;
  size_t pairsDropped = 0;  // no convergence, or not a (3,-1) point
  bool pairsCapped = false;
  std::vector<std::vector<double>> lineValues;
  std::vector<std::vector<double>> sectionValues;  // empty for a section that spans no plane
  // Members of the uncertainty estimate behind the sigmas (0: none), the
  // standard deviations of the profiles, and the maxima for which some
  // member had no matching maximum (their basin content's sigma counts the
  // members that had one).
  int members = 0;
  std::vector<std::vector<double>> lineSigmas, sectionSigmas;
  size_t partlyMatched = 0;
  // The noise level (NaN: none) and how it was found; the critical points
  // below it, which are not bonds.
  double noiseLevel = kNoSigma;
  std::string noiseSource;
  std::vector<BondPoint> weakPoints;
};

// Analyses the grid's values times `sign` (the magnitude of a negative
// channel); the grid is restored before the return.
ChannelAnalysis AnalyseChannel(DensityGrid& grid, double sign, const AnalysisOptions& options);
