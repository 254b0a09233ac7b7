#include "analysis/ChannelAnalysis.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "analysis/DensityProfiles.h"
#include "analysis/GridMaxima.h"
#include "analysis/PeriodicCellList.h"
#include "analysis/TricubicSpline.h"
#include "run/Messages.h"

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
// 4/3 pi, and the pairs a first radius should hold per pair searched.
constexpr double kSphereVolumeFactor = 4.18879020478639098;
constexpr double kPairMargin = 4.0;
// Critical points closer than this after a symmetry operation are one.
constexpr double kPointTolerance = 0.05;
// Grids from this size on take seconds per step: each step is announced.
constexpr size_t kProgressVoxels = size_t{1} << 21;

void Announce(const DensityGrid& grid, const std::string& text) {
  if (grid.Count() >= kProgressVoxels) PrintMessage("  %s\n", text.c_str());
}

void Negate(DensityGrid& grid) {
  for (float& v : grid.values) v = -v;
}

// Groups the refined maxima above the threshold into unique sites, the
// highest first. The images of the sites found so far sit in a cell list,
// so each maximum is compared with its neighbours only.
std::vector<UniqueMaximum> GroupMaxima(const DensityGrid& grid, const std::vector<GridMaximum>& refined,
                                       const std::vector<size_t>& above) {
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<UniqueMaximum> unique;
  std::vector<size_t> order = above;
  std::stable_sort(order.begin(), order.end(),
                   [&refined](size_t a, size_t b) { return refined[a].height > refined[b].height; });
  PeriodicCellList images(grid.geometry, kSiteTolerance, order.size() * grid.operations.size());
  for (size_t k : order) {
    const GridMaximum& m = refined[k];
    size_t home = kNone;
    images.ForNear(m.fract, [&](size_t u, const double image[3]) {
      if (u >= home || std::fabs(unique[u].height - m.height) > kHeightTolerance * unique[u].height) return;
      const double d[3] = {image[0] - m.fract[0], image[1] - m.fract[1], image[2] - m.fract[2]};
      if (CartesianLength(grid.geometry, d) < kSiteTolerance) home = u;
    });
    if (home == kNone) {
      home = unique.size();
      unique.emplace_back();
      UniqueMaximum& u = unique.back();
      for (int i = 0; i < 3; ++i) u.fract[i] = m.fract[i];
      u.height = m.height;
      u.multiplicity = SiteMultiplicity(grid, m.fract, kSiteTolerance);
      for (const std::array<double, 3>& image : SymmetryImages(grid, m.fract)) images.Insert(image.data(), home);
    }
    unique[home].basins.push_back(k);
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

struct Pair {
  size_t from;      // unique maximum
  size_t to;        // cell site
  double image[3];  // the site's lattice image at `distance` from `from`
  double distance;
};

// Shortest first; equal distances in the order of unique maximum, site and
// lattice translation, so that the result does not depend on the search.
bool Shorter(const Pair& a, const Pair& b) {
  if (a.distance != b.distance) return a.distance < b.distance;
  if (a.from != b.from) return a.from < b.from;
  if (a.to != b.to) return a.to < b.to;
  return std::lexicographical_compare(a.image, a.image + 3, b.image, b.image + 3);
}

// The `limit` shortest pairs between a unique maximum and a site of the
// cell within `bondMax`, shortest first; `total` counts them all. A heap
// keeps the memory bounded however many maxima a noisy density has.
std::vector<Pair> NeighbourPairs(const DensityGrid& grid, const std::vector<UniqueMaximum>& maxima,
                                 const std::vector<Site>& sites, double bondMax, size_t limit, size_t& total) {
  PeriodicCellList cells(grid.geometry, bondMax, sites.size());
  for (size_t s = 0; s < sites.size(); ++s) cells.Insert(sites[s].fract, s);
  std::vector<Pair> heap;
  total = 0;
  for (size_t u = 0; u < maxima.size(); ++u)
    cells.ForNear(maxima[u].fract, [&](size_t s, const double image[3]) {
      const double d[3] = {image[0] - maxima[u].fract[0], image[1] - maxima[u].fract[1],
                           image[2] - maxima[u].fract[2]};
      const double distance = CartesianLength(grid.geometry, d);
      if (!(distance > kShortestPair && distance <= bondMax)) return;
      ++total;
      const Pair pair = {u, s, {image[0], image[1], image[2]}, distance};
      if (heap.size() == limit) {
        if (!Shorter(pair, heap.front())) return;
        std::pop_heap(heap.begin(), heap.end(), Shorter);
        heap.pop_back();
      }
      heap.push_back(pair);
      std::push_heap(heap.begin(), heap.end(), Shorter);
    });
  std::sort_heap(heap.begin(), heap.end(), Shorter);
  return heap;
}

// The kMaxPairSearches shortest pairs within `bondMax`. Many maxima in a
// small cell (noise) have pairs without number within the distance: the
// search starts at the radius that holds a few times the pairs needed and
// widens only while it finds fewer, which gives the same shortest pairs.
std::vector<Pair> ShortestPairs(const DensityGrid& grid, const std::vector<UniqueMaximum>& maxima,
                                const std::vector<Site>& sites, double bondMax, bool& capped) {
  const double pairsPerCubicRadius = kSphereVolumeFactor * static_cast<double>(maxima.size()) *
                                     static_cast<double>(sites.size()) / grid.geometry.volume;
  double radius = bondMax;
  if (pairsPerCubicRadius > 0.0)
    radius = std::min(bondMax, std::cbrt(kPairMargin * kMaxPairSearches / pairsPerCubicRadius));
  for (;;) {
    size_t total = 0;
    std::vector<Pair> pairs = NeighbourPairs(grid, maxima, sites, radius, kMaxPairSearches, total);
    if (total >= kMaxPairSearches || radius >= bondMax) {
      capped =
          total > pairs.size() || (total == pairs.size() && pairs.size() == kMaxPairSearches && radius < bondMax);
      return pairs;
    }
    radius = std::min(bondMax, 2.0 * radius);
  }
}

void FindBonds(const DensityGrid& grid, const TricubicSpline& spline, const std::vector<GridMaximum>& refined,
               double bondMax, ChannelAnalysis& result) {
  const std::vector<Site> sites = CellSites(result.maxima, refined);
  const std::vector<Pair> pairs = ShortestPairs(grid, result.maxima, sites, bondMax, result.pairsCapped);
  // The images of the points found, to know an equivalent one again.
  PeriodicCellList found(grid.geometry, kPointTolerance, pairs.size() * grid.operations.size());
  for (const Pair& pair : pairs) {
    ++result.pairsSearched;
    const UniqueMaximum& from = result.maxima[pair.from];
    BondPoint bond;
    if (!SearchBondCriticalPoint(spline, from.fract, pair.image, bond.point)) {
      ++result.pairsDropped;
      continue;
    }
    bool known = false;
    found.ForNear(bond.point.fract, [&](size_t, const double image[3]) {
      const double d[3] = {image[0] - bond.point.fract[0], image[1] - bond.point.fract[1],
                           image[2] - bond.point.fract[2]};
      known = known || CartesianLength(grid.geometry, d) < kPointTolerance;
    });
    if (known) continue;
    for (const std::array<double, 3>& image : SymmetryImages(grid, bond.point.fract))
      found.Insert(image.data(), result.bonds.size());
    bond.from = from.label;
    bond.to = result.maxima[sites[pair.to].unique].label;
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

  Announce(grid, "searching the maxima of " + std::to_string(grid.Count()) + " voxels");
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

  Announce(grid, std::to_string(gridMaxima.size()) + " maxima, " + std::to_string(result.maxima.size()) +
                     " unique above the threshold; dividing the cell into their basins");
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
  if (options.searchBonds) {
    Announce(grid, "searching the bond critical points");
    FindBonds(grid, spline, refined, options.bondMax, result);
  }
  SampleProfiles(grid.geometry, spline, options, result);
  if (sign < 0.0) Negate(grid);
  return result;
}
