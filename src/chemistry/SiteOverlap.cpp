#include "chemistry/SiteOverlap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <gemmi/unitcell.hpp>

namespace {

// Bins along one axis are kept to at most this many; wider bins only cost
// more distance checks.
constexpr int kMostBinsPerAxis = 32;

struct Bins {
  int count[3];
  std::vector<std::vector<size_t>> atoms;

  size_t Index(int i, int j, int k) const {
    return (static_cast<size_t>(k) * count[1] + static_cast<size_t>(j)) * count[0] + static_cast<size_t>(i);
  }
  int BinOf(double fract, int axis) const {
    const int bin = static_cast<int>(std::floor((fract - std::floor(fract)) * count[axis]));
    return std::min(std::max(bin, 0), count[axis] - 1);
  }
};

// Bins at least kOverlapDistance wide along every axis, so that atoms closer
// than that lie in the same or neighbouring bins.
Bins BinAtoms(const StructureModel& model, const gemmi::UnitCell& cell) {
  Bins bins;
  const double reciprocal[3] = {cell.ar, cell.br, cell.cr};
  for (int k = 0; k < 3; ++k) {
    const double fit = std::floor(1.0 / (kOverlapDistance * reciprocal[k]));
    bins.count[k] = static_cast<int>(std::min(std::max(fit, 1.0), static_cast<double>(kMostBinsPerAxis)));
  }
  bins.atoms.resize(static_cast<size_t>(bins.count[0]) * bins.count[1] * bins.count[2]);
  for (size_t a = 0; a < model.atoms.size(); ++a) {
    const double* f = model.atoms[a].fract;
    bins.atoms[bins.Index(bins.BinOf(f[0], 0), bins.BinOf(f[1], 1), bins.BinOf(f[2], 2))].push_back(a);
  }
  return bins;
}

// The neighbouring bins along one axis, each once: -1, 0, 1 (fewer bins: fewer).
std::vector<int> Neighbours(int count) {
  if (count >= 3) return {-1, 0, 1};
  if (count == 2) return {0, 1};
  return {0};
}

// The shortest distance between the two positions over all lattice
// translations: every translation that can bring them closer than
// kOverlapDistance is tried (the fractional components of a vector of
// length r are at most r a*, r b*, r c*), so oblique cells are served too.
double ShortestDistance(const double* a, const double* b, const gemmi::UnitCell& cell) {
  const double reciprocal[3] = {cell.ar, cell.br, cell.cr};
  double d[3];
  int low[3], high[3];
  for (int k = 0; k < 3; ++k) {
    d[k] = b[k] - a[k];
    d[k] -= std::round(d[k]);
    low[k] = static_cast<int>(std::ceil(-d[k] - kOverlapDistance * reciprocal[k]));
    high[k] = static_cast<int>(std::floor(-d[k] + kOverlapDistance * reciprocal[k]));
  }
  double shortest = std::sqrt(cell.orthogonalize_difference(gemmi::Fractional(d[0], d[1], d[2])).length_sq());
  for (int i = low[0]; i <= high[0]; ++i)
    for (int j = low[1]; j <= high[1]; ++j)
      for (int k = low[2]; k <= high[2]; ++k) {
        const gemmi::Fractional shifted(d[0] + i, d[1] + j, d[2] + k);
        shortest = std::min(shortest, std::sqrt(cell.orthogonalize_difference(shifted).length_sq()));
      }
  return shortest;
}

bool Overlap(const ModelAtom& a, const ModelAtom& b, const gemmi::UnitCell& cell, double& distance) {
  if (a.occupancy + b.occupancy <= 1.0 + kOccupancySumTolerance) return false;
  distance = ShortestDistance(a.fract, b.fract, cell);
  return distance < kOverlapDistance;
}

std::string Describe(const ModelAtom& a, const ModelAtom& b, double distance) {
  char text[320];
  std::snprintf(text, sizeof text, "site %s at (%.4f, %.4f, %.4f) and %s%s at (%.4f, %.4f, %.4f)", a.label.c_str(),
                a.fract[0], a.fract[1], a.fract[2], a.label == b.label ? "its symmetry copy " : "site ",
                b.label.c_str(), b.fract[0], b.fract[1], b.fract[2]);
  char tail[160];
  std::snprintf(tail, sizeof tail, " are %.3f A apart (atoms closer than %.1f A overlap)", distance,
                kOverlapDistance);
  return std::string(text) + tail;
}

}  // namespace

bool AtomsApart(const StructureModel& model, std::string& problem) {
  const gemmi::UnitCell cell(model.cell[0], model.cell[1], model.cell[2], model.cell[3], model.cell[4],
                             model.cell[5]);
  const Bins bins = BinAtoms(model, cell);
  const std::vector<int> offsets[3] = {Neighbours(bins.count[0]), Neighbours(bins.count[1]),
                                       Neighbours(bins.count[2])};
  for (size_t a = 0; a < model.atoms.size(); ++a) {
    const double* f = model.atoms[a].fract;
    const int home[3] = {bins.BinOf(f[0], 0), bins.BinOf(f[1], 1), bins.BinOf(f[2], 2)};
    for (int di : offsets[0])
      for (int dj : offsets[1])
        for (int dk : offsets[2]) {
          const int i = (home[0] + di + bins.count[0]) % bins.count[0];
          const int j = (home[1] + dj + bins.count[1]) % bins.count[1];
          const int k = (home[2] + dk + bins.count[2]) % bins.count[2];
          for (size_t b : bins.atoms[bins.Index(i, j, k)]) {
            double distance = 0.0;
            if (b <= a || !Overlap(model.atoms[a], model.atoms[b], cell, distance)) continue;
            problem = Describe(model.atoms[a], model.atoms[b], distance);
            return false;
          }
        }
  }
  return true;
}
