#include "analysis/ChannelAnalysis.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "analysis/DensityProfiles.h"
#include "analysis/GridMaxima.h"
#include "analysis/TricubicSpline.h"

namespace {

// Maxima closer than this (angstrom) after a symmetry operation are one site.
constexpr double kSiteTolerance = 0.1;
// A maximum is named after a model atom within this distance (angstrom).
constexpr double kAtomMatchDistance = 0.5;
// Equivalent maxima have equal heights; candidates differ by less than this.
constexpr double kHeightTolerance = 1e-4;
// Pairs closer than this are one point, not a bond.
constexpr double kShortestPair = 0.1;
// More searches than this would only follow noise.
constexpr size_t kMaxPairSearches = 20000;
// Critical points closer than this after a symmetry operation are one.
constexpr double kPointTolerance = 0.05;

void Negate(DensityGrid& grid) {
  for (float& v : grid.values) v = -v;
}

// Groups the refined maxima above the threshold into unique sites, the
// highest first.
std::vector<UniqueMaximum> GroupMaxima(const DensityGrid& grid, const std::vector<GridMaximum>& refined,
                                       const std::vector<size_t>& above) {
  std::vector<UniqueMaximum> unique;
  std::vector<size_t> order = above;
  std::stable_sort(order.begin(), order.end(),
                   [&refined](size_t a, size_t b) { return refined[a].height > refined[b].height; });
  for (size_t k : order) {
    const GridMaximum& m = refined[k];
    UniqueMaximum* home = nullptr;
    for (UniqueMaximum& u : unique) {
      if (std::fabs(u.height - m.height) > kHeightTolerance * u.height) continue;
      if (AreEquivalent(grid, u.fract, m.fract, kSiteTolerance)) {
        home = &u;
        break;
      }
    }
    if (home == nullptr) {
      unique.emplace_back();
      home = &unique.back();
      for (int i = 0; i < 3; ++i) home->fract[i] = m.fract[i];
      home->height = m.height;
      home->multiplicity = SiteMultiplicity(grid, m.fract, kSiteTolerance);
    }
    home->basins.push_back(k);
  }
  return unique;
}

void NameMaxima(const DensityGrid& grid, const AnalysisOptions& options, std::vector<UniqueMaximum>& unique) {
  for (size_t k = 0; k < unique.size(); ++k) {
    UniqueMaximum& u = unique[k];
    u.label = "M" + std::to_string(k + 1);
    const ModelSite* nearest = nullptr;
    double delta[3];
    for (const ModelSite& atom : options.atoms) {
      const double d = MinimalImage(grid.geometry, u.fract, atom.fract, delta);
      if (nearest == nullptr || d < u.distance) {
        nearest = &atom;
        u.distance = d;
      }
    }
    if (nearest == nullptr) continue;
    u.nearestAtom = nearest->label;
    if (u.distance > kAtomMatchDistance) continue;
    u.label = nearest->label;
    u.hasCharge = options.charges;
    u.charge = nearest->electrons - u.content;
  }
}

void SumBasins(const BasinPartition& partition, ChannelAnalysis& result) {
  std::vector<bool> reported(partition.content.size(), false);
  for (UniqueMaximum& u : result.maxima) {
    double low = 0.0, high = 0.0, sum = 0.0, volume = 0.0;
    for (size_t i = 0; i < u.basins.size(); ++i) {
      const double c = partition.content[u.basins[i]];
      low = i == 0 ? c : std::min(low, c);
      high = i == 0 ? c : std::max(high, c);
      sum += c;
      volume += partition.volume[u.basins[i]];
      reported[u.basins[i]] = true;
    }
    const double count = static_cast<double>(u.basins.size());
    u.content = result.sign * sum / count;
    u.contentSpread = high - low;
    u.volume = volume / count;
  }
  for (size_t k = 0; k < partition.content.size(); ++k) {
    result.basinTotal += result.sign * partition.content[k];
    if (reported[k]) continue;
    ++result.otherBasins;
    result.otherContent += result.sign * partition.content[k];
    result.otherVolume += partition.volume[k];
  }
}

struct Site {
  double fract[3];
  size_t unique;
};

// Every maximum above the threshold in the cell, with its unique site.
std::vector<Site> CellSites(const std::vector<UniqueMaximum>& maxima, const std::vector<GridMaximum>& refined) {
  std::vector<Site> sites;
  for (size_t u = 0; u < maxima.size(); ++u)
    for (size_t k : maxima[u].basins)
      sites.push_back({{refined[k].fract[0], refined[k].fract[1], refined[k].fract[2]}, u});
  return sites;
}

bool KnownPoint(const DensityGrid& grid, const std::vector<BondPoint>& bonds, const double fract[3]) {
  for (const BondPoint& b : bonds)
    if (AreEquivalent(grid, b.point.fract, fract, kPointTolerance)) return true;
  return false;
}

struct Pair {
  size_t from;  // unique maximum
  const Site* to;
  double shift[3];  // lattice translation of `to`
  double distance;
};

std::vector<Pair> NeighbourPairs(const DensityGrid& grid, const std::vector<UniqueMaximum>& maxima,
                                 const std::vector<Site>& sites, double bondMax) {
  std::vector<Pair> pairs;
  int reach[3];
  for (int k = 0; k < 3; ++k) {
    // |x_k| <= bondMax |a*_k|: the rows of frac are the reciprocal vectors.
    const double* row = grid.geometry.frac[k];
    reach[k] =
        static_cast<int>(std::ceil(bondMax * std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]))) + 1;
  }
  for (size_t u = 0; u < maxima.size(); ++u)
    for (const Site& site : sites)
      for (int i = -reach[0]; i <= reach[0]; ++i)
        for (int j = -reach[1]; j <= reach[1]; ++j)
          for (int k = -reach[2]; k <= reach[2]; ++k) {
            const double d[3] = {site.fract[0] + i - maxima[u].fract[0], site.fract[1] + j - maxima[u].fract[1],
                                 site.fract[2] + k - maxima[u].fract[2]};
            const double distance = CartesianLength(grid.geometry, d);
            if (distance > kShortestPair && distance <= bondMax)
              pairs.push_back(
                  {u, &site, {static_cast<double>(i), static_cast<double>(j), static_cast<double>(k)}, distance});
          }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
  return pairs;
}

void FindBonds(const DensityGrid& grid, const TricubicSpline& spline, const std::vector<GridMaximum>& refined,
               double bondMax, ChannelAnalysis& result) {
  const std::vector<Site> sites = CellSites(result.maxima, refined);
  const std::vector<Pair> pairs = NeighbourPairs(grid, result.maxima, sites, bondMax);
  for (const Pair& pair : pairs) {
    if (result.pairsSearched == kMaxPairSearches) {
      result.pairsCapped = true;
      break;
    }
    ++result.pairsSearched;
    const UniqueMaximum& from = result.maxima[pair.from];
    double to[3];
    for (int k = 0; k < 3; ++k) to[k] = pair.to->fract[k] + pair.shift[k];
    BondPoint bond;
    if (!SearchBondCriticalPoint(spline, from.fract, to, bond.point)) {
      ++result.pairsDropped;
      continue;
    }
    if (KnownPoint(grid, result.bonds, bond.point.fract)) continue;
    bond.from = from.label;
    bond.to = result.maxima[pair.to->unique].label;
    bond.distance = pair.distance;
    bond.point.density *= result.sign;
    bond.point.laplacian *= result.sign;
    for (double& c : bond.point.curvatures) c *= result.sign;
    // Negated, the order reverses: ascending again.
    std::sort(std::begin(bond.point.curvatures), std::end(bond.point.curvatures));
    result.bonds.push_back(bond);
  }
}

void SampleProfiles(const CellGeometry& geometry, const TricubicSpline& spline, const AnalysisOptions& options,
                    ChannelAnalysis& result) {
  for (const AnalysisLine& line : options.lines) {
    std::vector<double> values;
    for (const ProfilePoint& p : LinePoints(geometry, line)) values.push_back(result.sign * spline.Value(p.fract));
    result.lineValues.push_back(std::move(values));
  }
  for (const AnalysisSection& section : options.sections) {
    std::vector<ProfilePoint> points;
    int counts[2];
    std::string problem;
    std::vector<double> values;
    if (SectionPoints(geometry, section, points, counts, problem))
      for (const ProfilePoint& p : points) values.push_back(result.sign * spline.Value(p.fract));
    result.sectionValues.push_back(std::move(values));
  }
}

}  // namespace

ChannelAnalysis AnalyseChannel(DensityGrid& grid, double sign, const AnalysisOptions& options) {
  ChannelAnalysis result;
  result.sign = sign;
  if (sign < 0.0) Negate(grid);
  result.total = sign * TotalContent(grid);

  const std::vector<size_t> gridMaxima = FindGridMaxima(grid);
  result.gridMaxima = gridMaxima.size();
  std::vector<GridMaximum> refined(gridMaxima.size());
  for (size_t k = 0; k < gridMaxima.size(); ++k) {
    refined[k] = RefineMaximum(grid, gridMaxima[k]);
    result.highest = std::max(result.highest, refined[k].height);
  }
  result.threshold = options.thresholdRelative ? options.threshold * result.highest : options.threshold;
  std::vector<size_t> above;
  for (size_t k = 0; k < refined.size(); ++k)
    if (refined[k].height >= result.threshold && refined[k].height > 0.0) above.push_back(k);
  result.maxima = GroupMaxima(grid, refined, above);

  {
    const BasinPartition partition = PartitionBasins(grid, gridMaxima, options.method);
    result.refinementPasses = partition.refinementPasses;
    result.lastPassChanges = partition.lastPassChanges;
    SumBasins(partition, result);
  }
  NameMaxima(grid, options, result.maxima);
  for (UniqueMaximum& u : result.maxima) u.height *= sign;

  // The labels are gone; the interpolant takes their place in memory.
  const TricubicSpline spline(grid);
  if (options.searchBonds) FindBonds(grid, spline, refined, options.bondMax, result);
  SampleProfiles(grid.geometry, spline, options, result);
  if (sign < 0.0) Negate(grid);
  return result;
}
