// How the segmented operations spread their work over threads and tiles,
// shared by the files that define them.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "lbfgs/VectorXDMP.h"

namespace segment_loops {

// Below this many elements a team costs more in start-up and barriers than
// it saves; the region then runs on one thread. Results are the same either
// way: partial sums belong to tiles, not to threads.
constexpr std::int64_t kParallelLength = 1 << 14;

// One thread per segment at most: further threads would only be woken to
// wait at the barrier.
inline int TeamSize(const VectorXDMP& v) {
  if (v.Length() < kParallelLength) return 1;
  return std::max(1, std::min(v.SegmentCount(), omp_get_max_threads()));
}

// Runs body(s) for the segments of the calling thread; call inside a
// parallel region.
template <class Body>
void ForOwnSegments(int count, Body&& body) {
  const int threads = omp_get_num_threads();
  for (int s = omp_get_thread_num(); s < count; s += threads) body(s);
}

// Runs body(tile, first, length) over the tiles of segment s, with tile the
// tile's index in the whole vector and first its start in the segment.
template <class Body>
void ForTilesOf(const VectorXDMP& v, int s, Body&& body) {
  std::int64_t tile = v.FirstTile(s);
  const int n = v.SegmentLength(s);
  for (int first = 0; first < n; first += VectorXDMP::kTileLength, ++tile)
    body(tile, first, std::min(VectorXDMP::kTileLength, n - first));
}

// Tiles per chunk of a pass that reads many vectors: each vector is read a
// chunk at a time (32 kB, long enough for the prefetcher to follow) while
// the chunk's share of the vectors it writes stays in the cache.
constexpr int kChunkTiles = 16;

// Runs body(firstTile, first, length) over the chunks of segment s: whole
// tiles from `first`, the chunk's first tile at index firstTile in the
// whole vector.
template <class Body>
void ForChunksOf(const VectorXDMP& v, int s, Body&& body) {
  constexpr int kChunkLength = kChunkTiles * VectorXDMP::kTileLength;
  std::int64_t tile = v.FirstTile(s);
  const int n = v.SegmentLength(s);
  for (int first = 0; first < n; first += kChunkLength, tile += kChunkTiles)
    body(tile, first, std::min(kChunkLength, n - first));
}

// Runs body(tile, first, length) over the tiles of a chunk that starts at
// `first` with `length` elements, tile the chunk's first tile.
template <class Body>
void ForTilesOfChunk(std::int64_t tile, int first, int length, Body&& body) {
  const int end = first + length;
  for (; first < end; first += VectorXDMP::kTileLength, ++tile)
    body(tile, first, std::min(VectorXDMP::kTileLength, end - first));
}

}  // namespace segment_loops
