// Symmetry on the voxel grid: the operations rounded to integer matrices
// and grid translations, and the walk that partitions the cell into orbits.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// x' = W x + t on grid coordinates, reduced into the grid by the
// non-negative remainder.
struct IntegerOperation {
  int w[9];  // row-major
  int t[3];  // translation in grid units
};

// Rounds affine operators (16 column-major doubles each, rotation in the
// upper 3x3 block, translation in column 3) onto the grid n[3].
std::vector<IntegerOperation> BuildIntegerOperations(const std::vector<std::array<double, 16>>& operators,
                                                     const int n[3]);

inline void MapVoxel(const IntegerOperation& op, const int n[3], int x, int y, int z, int out[3]) {
  for (int r = 0; r < 3; ++r) {
    long v = static_cast<long>(op.w[3 * r]) * x + static_cast<long>(op.w[3 * r + 1]) * y +
             static_cast<long>(op.w[3 * r + 2]) * z + op.t[r];
    v %= n[r];
    out[r] = static_cast<int>(v < 0 ? v + n[r] : v);
  }
}

// The asymmetric unit found by the walk: representatives in walk order (z
// slowest, x fastest) with their orbit sizes, and for every cell voxel the
// list index of its orbit's representative.
struct AsymmetricUnit {
  std::vector<int> coords;      // 3 per representative
  std::vector<int> orbitSizes;  // m per representative
  std::vector<int> orbitIndex;  // per cell voxel
  int Count() const { return static_cast<int>(orbitSizes.size()); }
};

// Walks the n[0] x n[1] x n[2] grid; the operation list starts with the
// identity. A grid that does not suit the symmetry still yields a partition.
void WalkAsymmetricUnit(const std::vector<IntegerOperation>& ops, const int n[3], AsymmetricUnit& unit);

// Start and length of block t of T over `count` items: start = floor(t*count/T).
inline void BlockRange(long count, int t, int T, long& start, long& length) {
  start = t * count / T;
  length = (t + 1) * count / T - start;
}

// Block t of T over `count` items in whole tiles of `tile` items (the last
// tile may be shorter), the first (tiles mod T) blocks one tile longer:
// every block starts on a tile boundary, so sums formed per tile do not
// depend on T. With fewer tiles than blocks the last blocks are empty.
inline void TileBlockRange(long count, int t, int T, long tile, long& start, long& length) {
  const long tiles = (count + tile - 1) / tile, base = tiles / T, extra = tiles % T;
  const long firstTile = t * base + std::min<long>(t, extra);
  const long tileCount = base + (t < extra ? 1 : 0);
  start = std::min(count, firstTile * tile);
  length = std::min(count, (firstTile + tileCount) * tile) - start;
}

// Chunk t of T over `count` items, the first (count mod T) chunks one longer.
inline void ChunkRange(long count, int t, int T, long& start, long& length) {
  const long base = count / T, extra = count % T;
  start = t * base + (t < extra ? t : extra);
  length = base + (t < extra ? 1 : 0);
}

// The FFT path when the direct sums (reflections x voxels, twice for
// acentric groups) cost more than 100 Nvox / ln Nvox.
inline bool PreferFFT(double reflections, long asymmetricVoxels, int centricity, long cellVoxels) {
  const double dftCost = reflections * static_cast<double>(asymmetricVoxels) * (3 - centricity);
  const double voxels = static_cast<double>(cellVoxels);
  const double fftCost = voxels > 1.0 ? 100.0 * voxels / std::log(voxels) : 0.0;
  return dftCost > fftCost;
}
