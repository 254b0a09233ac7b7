#include "analysis/BaderBasins.h"

#include <cmath>

#include "analysis/GridMaxima.h"

namespace {

constexpr std::int32_t kUnassigned = -1;
// The edge passes stop after this many even if a few voxels still change.
constexpr int kMaxRefinementPasses = 8;
// Edge voxels per thread claim: their traces differ much in length.
constexpr int kRefineChunk = 256;

struct Offset {
  int d[3];
  double length;  // angstrom
};

// The 26 neighbour steps with their lengths.
std::vector<Offset> NeighbourOffsets(const DensityGrid& grid) {
  std::vector<Offset> offsets;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dy == 0 && dz == 0) continue;
        const double f[3] = {static_cast<double>(dx) / grid.n[0], static_cast<double>(dy) / grid.n[1],
                             static_cast<double>(dz) / grid.n[2]};
        offsets.push_back({{dx, dy, dz}, CartesianLength(grid.geometry, f)});
      }
  return offsets;
}

// A well-mixed hash (splitmix64's finaliser) of a path and a voxel.
std::uint64_t TieHash(size_t seed, size_t voxel) {
  std::uint64_t x = static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ULL + voxel;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Inverse metric of the grid steps: turns the gradient per step into the
// direction of steepest ascent in grid coordinates, whatever the cell's
// angles.
void InverseStepMetric(const DensityGrid& grid, double inverse[3][3]) {
  double s[3][3];  // Cartesian step vectors as columns
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) s[r][c] = grid.geometry.orth[r][c] / grid.n[c];
  double m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = s[0][i] * s[0][j] + s[1][i] * s[1][j] + s[2][i] * s[2][j];
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inverse[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
}

class Ascent {
public:
  Ascent(const DensityGrid& grid, BasinMethod method)
      : grid_(grid), method_(method), offsets_(NeighbourOffsets(grid)) {
    InverseStepMetric(grid, inverse_);
  }

  // One step up from `xyz`; the correction carries the near-grid
  // remainder along a path, `seed` (the voxel the path started from) breaks
  // exact ties between equally steep neighbours. False at a maximum.
  bool Step(int xyz[3], double correction[3], size_t seed) const {
    const size_t self = grid_.Index(xyz[0], xyz[1], xyz[2]);
    const float value = grid_.values[self];
    if (method_ == BasinMethod::kNearGrid) {
      int move[3];
      if (NearGridMove(xyz, correction, move)) {
        const size_t next = grid_.WrappedIndex(xyz[0] + move[0], xyz[1] + move[1], xyz[2] + move[2]);
        if (IsHigher(grid_.values[next], next, value, self)) {
          Apply(xyz, move);
          return true;
        }
      }
    }
    // The gradient step does not climb here: the steepest neighbour does,
    // and the remainder starts afresh.
    correction[0] = correction[1] = correction[2] = 0.0;
    return SteepestNeighbour(xyz, self, value, seed);
  }

private:
  bool NearGridMove(const int xyz[3], double correction[3], int move[3]) const {
    double g[3];
    for (int a = 0; a < 3; ++a) {
      int plus[3] = {xyz[0], xyz[1], xyz[2]}, minus[3] = {xyz[0], xyz[1], xyz[2]};
      ++plus[a];
      --minus[a];
      g[a] =
          0.5 * (static_cast<double>(grid_.At(plus[0], plus[1], plus[2])) - grid_.At(minus[0], minus[1], minus[2]));
    }
    double d[3], largest = 0.0;
    for (int r = 0; r < 3; ++r) {
      d[r] = inverse_[r][0] * g[0] + inverse_[r][1] * g[1] + inverse_[r][2] * g[2];
      largest = std::fmax(largest, std::fabs(d[r]));
    }
    if (!(largest > 0.0)) return false;
    for (int r = 0; r < 3; ++r) {
      const double step = d[r] / largest;  // the largest component is one spacing
      move[r] = static_cast<int>(std::lround(step));
      correction[r] += step - move[r];
      const long extra = std::lround(correction[r]);
      move[r] += static_cast<int>(extra);
      correction[r] -= static_cast<double>(extra);
      if (move[r] > 1) move[r] = 1;
      if (move[r] < -1) move[r] = -1;
    }
    return move[0] != 0 || move[1] != 0 || move[2] != 0;
  }

  bool SteepestNeighbour(int xyz[3], size_t self, float value, size_t seed) const {
    const Offset* best = nullptr;
    double bestRise = 0.0;
    size_t bestIndex = self;
    for (const Offset& o : offsets_) {
      const size_t other = grid_.WrappedIndex(xyz[0] + o.d[0], xyz[1] + o.d[1], xyz[2] + o.d[2]);
      const float v = grid_.values[other];
      if (!IsHigher(v, other, value, self)) continue;
      const double rise = (static_cast<double>(v) - value) / o.length;
      // A voxel on a mirror of the density has equally steep neighbours on
      // both sides: the tie is settled per path, so such voxels split
      // between the two basins instead of all joining one.
      if (best == nullptr || rise > bestRise ||
          (rise == bestRise && TieHash(seed, other) > TieHash(seed, bestIndex))) {
        best = &o;
        bestRise = rise;
        bestIndex = other;
      }
    }
    if (best == nullptr) return false;
    Apply(xyz, best->d);
    return true;
  }

  void Apply(int xyz[3], const int move[3]) const {
    for (int k = 0; k < 3; ++k) xyz[k] = DensityGrid::Wrap(xyz[k] + move[k], grid_.n[k]);
  }

  const DensityGrid& grid_;
  BasinMethod method_;
  std::vector<Offset> offsets_;
  double inverse_[3][3];
};

// First pass: each unassigned voxel climbs until it meets an assigned one
// (or a maximum); the whole path takes that label.
void AssignPaths(const DensityGrid& grid, const Ascent& ascent, std::vector<std::int32_t>& labels) {
  std::vector<size_t> path;
  const size_t count = grid.Count();
  for (size_t start = 0; start < count; ++start) {
    if (labels[start] != kUnassigned) continue;
    path.clear();
    int xyz[3];
    grid.Coordinates(start, xyz);
    double correction[3] = {0, 0, 0};
    size_t at = start;
    while (labels[at] == kUnassigned) {
      path.push_back(at);
      // The maxima carry their labels, so every ascent ends on a label.
      if (!ascent.Step(xyz, correction, start)) break;
      at = grid.Index(xyz[0], xyz[1], xyz[2]);
    }
    const std::int32_t label = labels[at];
    for (size_t voxel : path) labels[voxel] = label;
  }
}

// Edge voxels: those with a neighbour of another basin.
void MarkEdges(const DensityGrid& grid, const std::vector<std::int32_t>& labels, std::vector<std::uint8_t>& edge) {
  const int* n = grid.n;
#pragma omp parallel for schedule(static)
  for (int z = 0; z < n[2]; ++z)
    for (int y = 0; y < n[1]; ++y)
      for (int x = 0; x < n[0]; ++x) {
        const size_t self = grid.Index(x, y, z);
        const std::int32_t label = labels[self];
        bool onEdge = false;
        for (int dz = -1; dz <= 1 && !onEdge; ++dz)
          for (int dy = -1; dy <= 1 && !onEdge; ++dy)
            for (int dx = -1; dx <= 1 && !onEdge; ++dx)
              onEdge = labels[grid.WrappedIndex(x + dx, y + dy, z + dz)] != label;
        edge[self] = onEdge ? 1 : 0;
      }
}

// Re-traces every edge voxel on its own until its path reaches an interior
// voxel (whose label the first pass settled) or a maximum; returns how many
// labels changed. Each trace reads the pass's labels only and writes its
// own voxel's into `next`: the voxels are traced in parallel, with the
// result of any order.
size_t RefineEdges(const DensityGrid& grid, const Ascent& ascent, const std::vector<bool>& isMaximum,
                   std::vector<std::int32_t>& labels, std::vector<std::uint8_t>& edge,
                   std::vector<std::int32_t>& next) {
  MarkEdges(grid, labels, edge);
  next = labels;
  const long count = static_cast<long>(grid.Count());
  size_t changes = 0;
#pragma omp parallel for schedule(dynamic, kRefineChunk) reduction(+ : changes)
  for (long voxel = 0; voxel < count; ++voxel) {
    const size_t start = static_cast<size_t>(voxel);
    if (edge[start] == 0) continue;
    int xyz[3];
    grid.Coordinates(start, xyz);
    double correction[3] = {0, 0, 0};
    size_t at = start;
    while (edge[at] != 0 && !isMaximum[at]) {
      if (!ascent.Step(xyz, correction, start)) break;
      at = grid.Index(xyz[0], xyz[1], xyz[2]);
    }
    if (labels[at] != labels[start]) {
      next[start] = labels[at];
      ++changes;
    }
  }
  labels.swap(next);
  return changes;
}

}  // namespace

BasinPartition PartitionBasins(const DensityGrid& grid, const std::vector<size_t>& maxima, BasinMethod method) {
  BasinPartition partition;
  partition.maxima = maxima;
  partition.labels.assign(grid.Count(), kUnassigned);
  for (size_t k = 0; k < maxima.size(); ++k) partition.labels[maxima[k]] = static_cast<std::int32_t>(k);
  const Ascent ascent(grid, method);
  AssignPaths(grid, ascent, partition.labels);
  if (method == BasinMethod::kNearGrid) {
    std::vector<bool> isMaximum(grid.Count(), false);
    for (size_t voxel : maxima) isMaximum[voxel] = true;
    std::vector<std::uint8_t> edge(grid.Count(), 0);
    std::vector<std::int32_t> next;
    while (partition.refinementPasses < kMaxRefinementPasses) {
      ++partition.refinementPasses;
      partition.lastPassChanges = RefineEdges(grid, ascent, isMaximum, partition.labels, edge, next);
      if (partition.lastPassChanges == 0) break;
    }
  }
  partition.content.assign(maxima.size(), 0.0);
  partition.volume.assign(maxima.size(), 0.0);
  const double voxelVolume = grid.VoxelVolume();
  for (size_t v = 0; v < grid.Count(); ++v) {
    const size_t label = static_cast<size_t>(partition.labels[v]);
    partition.content[label] += grid.values[v];
    partition.volume[label] += 1.0;
  }
  for (size_t k = 0; k < maxima.size(); ++k) {
    partition.content[k] *= voxelVolume;
    partition.volume[k] *= voxelVolume;
  }
  return partition;
}
