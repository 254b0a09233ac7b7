/*
 * Builds, from the correction pairs' vectors, a segment-major table of raw segment pointers, then
 * runs two OpenMP passes over it. The products pass can first form the newest pair one chunk at a
 * time. It then writes each kept pair's products with g into per-tile slots of the shared tileSums
 * scratch, and after a barrier adds the tiles in tile order, with the values split among the team.
 * The combine pass writes d chunk by chunk, keeps g.d per tile in the vector's reduction scratch,
 * and one thread adds the tiles in order. Build must run before either pass, and Fits guards the
 * table's sizes.
 */
#include "lbfgs/HistoryPasses.h"

#include <algorithm>

#include "base/Assert.h"
#include "lbfgs/PairProducts.h"
#include "lbfgs/SegmentLoops.h"
#include "lbfgs/SegmentedKernels.h"

namespace {

using segment_loops::ForChunksOf;
using segment_loops::ForOwnSegments;
using segment_loops::ForTilesOfChunk;
using segment_loops::TeamSize;

constexpr int kPairSums = PairProducts::kPairSums;

// sums[0 .. count) := the per-tile values added in tile order; the values
// are split among the team, each summed by one thread. Call inside the
// region, after a barrier.
void SumTilesInOrder(const double* tileSums, std::int64_t tiles, int count, double* sums) {
  const int threads = omp_get_num_threads(), thread = omp_get_thread_num();
  // The values are split evenly by thread index: with count 24 and 4 threads, thread 1 takes [6,
  // 12). When there are more threads than values, some ranges are empty.
  const int first = static_cast<int>(static_cast<std::int64_t>(count) * thread / threads);
  const int last = static_cast<int>(static_cast<std::int64_t>(count) * (thread + 1) / threads);
  std::fill(sums + first, sums + last, 0.0);
  // Each value adds its tiles in the order 0, 1, 2, ..., so the sum does not depend on how many
  // threads split the values.
  for (std::int64_t t = 0; t < tiles; ++t) {
    const double* row = tileSums + t * count;
    for (int k = first; k < last; ++k) sums[k] += row[k];
  }
}

// The products of the kept pairs with `yNew` and g over one chunk of
// segment k, pair by pair, each pair's sums per tile.
void ChunkProducts(const PairSegments& pairs, int k, int kept, std::int64_t firstTile, int first, int length,
                   const double* yNew, const double* g, double* tileSums) {
  // Slot j of segment k sits at k * history + j. Offsetting once by segment lets s[j] index the
  // slots directly.
  double* const* s = pairs.s.data() + static_cast<size_t>(k) * pairs.history;
  double* const* y = pairs.y.data() + static_cast<size_t>(k) * pairs.history;
  const int values = kept * kPairSums;
  for (int j = 0; j < kept; ++j)
    ForTilesOfChunk(firstTile, first, length, [&](std::int64_t tile, int from, int n) {
      // Tile t, slot j writes its sums at t * kept * kPairSums + j * kPairSums, so every tile's
      // slot has its own place and no two threads write the same sums.
      segment_kernels::PairDots(s[j] + from, y[j] + from, yNew + from, g + from, n,
                                tileSums + tile * values + j * kPairSums);
    });
}

// The pass of both products operations: with a pair slot, the new pair is
// formed a chunk at a time before the chunk's products.
void ProductsPass(PairSegments& pairs, int newest, int kept, const VectorXDMP* x, VectorXDMP* xp,
                  const VectorXDMP& g, VectorXDMP* gp, double* sums) {
  const int count = g.SegmentCount();
  const int values = kept * kPairSums;
  double* tileSums = pairs.tileSums.data();
#pragma omp parallel num_threads(TeamSize(g))
  {
    ForOwnSegments(count, [&](int k) {
      const double* pg = g.SegmentData(k);
      double* sNew = newest >= 0 ? pairs.s[static_cast<size_t>(k) * pairs.history + newest] : nullptr;
      double* yNew = newest >= 0 ? pairs.y[static_cast<size_t>(k) * pairs.history + newest] : nullptr;
      ForChunksOf(g, k, [&](std::int64_t firstTile, int first, int n) {
        if (newest >= 0) {
          double ys = 0.0, yy = 0.0;  // also among the products
          segment_kernels::CorrectionPairPass<true>(sNew + first, yNew + first, x->SegmentData(k) + first,
                                                    xp->SegmentData(k) + first, pg + first,
                                                    gp->SegmentData(k) + first, n, ys, yy);
        }
        // With no new pair, g stands in for yNew, so each slot's first two products repeat s_j.g
        // and y_j.g.
        ChunkProducts(pairs, k, kept, firstTile, first, n, newest >= 0 ? yNew : pg, pg, tileSums);
      });
    });
#pragma omp barrier
    SumTilesInOrder(tileSums, g.TileCount(), values, sums);
  }
}

bool Fits(const PairSegments& pairs, int kept, const VectorXDMP& g) {
  // tileSums is checked only for the kept slots, and kept 0 passes. The pointer table must match
  // g's segment count.
  return kept >= 0 && kept <= pairs.history &&
         pairs.s.size() == static_cast<size_t>(g.SegmentCount()) * pairs.history &&
         pairs.tileSums.size() >= static_cast<size_t>(g.TileCount()) * kPairSums * kept;
}

}  // namespace

void PairSegments::Build(const std::vector<std::unique_ptr<VectorXDMP>>& sVectors,
                         const std::vector<std::unique_ptr<VectorXDMP>>& yVectors) {
  history = static_cast<int>(sVectors.size());
  // With no vectors, the pointer tables and tileSums end up empty and history is 0.
  const int segments = history > 0 ? sVectors[0]->SegmentCount() : 0;
  s.assign(static_cast<size_t>(segments) * history, nullptr);
  y.assign(static_cast<size_t>(segments) * history, nullptr);
  for (int k = 0; k < segments; ++k)
    for (int j = 0; j < history; ++j) {
      s[static_cast<size_t>(k) * history + j] = sVectors[j]->SegmentData(k);
      y[static_cast<size_t>(k) * history + j] = yVectors[j]->SegmentData(k);
    }
  const std::int64_t tiles = history > 0 ? sVectors[0]->TileCount() : 0;
  // The scratch is sized for all history slots, so any kept up to history passes Fits.
  tileSums.assign(static_cast<size_t>(tiles) * kPairSums * history, 0.0);
}

void NewPairAndProducts(PairSegments& pairs, int newest, int kept, const VectorXDMP& x, VectorXDMP& xp,
                        const VectorXDMP& g, VectorXDMP& gp, double* sums) {
  // newest < kept makes the new pair one of the slots whose products are formed in the same pass.
  OSKA_ASSERT(Fits(pairs, kept, g) && newest >= 0 && newest < kept && g.IsCompatible(x) && g.IsCompatible(xp) &&
                  g.IsCompatible(gp),
              "src/lbfgs/HistoryPasses.cpp",
              "void NewPairAndProducts(PairSegments&, int, int, const VectorXDMP&, VectorXDMP&, "
              "const VectorXDMP&, VectorXDMP&, double*)");
  ProductsPass(pairs, newest, kept, &x, &xp, g, &gp, sums);
}

void GradientProducts(PairSegments& pairs, int kept, const VectorXDMP& g, double* sums) {
  OSKA_ASSERT(Fits(pairs, kept, g), "src/lbfgs/HistoryPasses.cpp",
              "void GradientProducts(PairSegments&, int, const VectorXDMP&, double*)");
  // newest = -1 skips pair formation, so the null x, xp and gp are never read.
  ProductsPass(pairs, -1, kept, nullptr, nullptr, g, nullptr, sums);
}

double CombineThenDot(VectorXDMP& d, double gCoefficient, const VectorXDMP& g, const PairSegments& pairs, int kept,
                      const double* yCoefficients, const double* sCoefficients) {
  // With kept 0 no pair is read, so the pairs need not be built.
  OSKA_ASSERT(d.IsCompatible(g) && (kept == 0 || Fits(pairs, kept, g)), "src/lbfgs/HistoryPasses.cpp",
              "double CombineThenDot(VectorXDMP&, double, const VectorXDMP&, const PairSegments&, int, "
              "const double*, const double*)");
  const int count = d.SegmentCount();
  double* scratch = d.ReductionScratch();
  constexpr int kSlots = VectorXDMP::kReductionSlots;
  double result = 0.0;
#pragma omp parallel num_threads(TeamSize(d))
  {
    ForOwnSegments(count, [&](int k) {
      double* pd = d.SegmentData(k);
      const double* pg = g.SegmentData(k);
      double* const* s = kept > 0 ? pairs.s.data() + static_cast<size_t>(k) * pairs.history : nullptr;
      double* const* y = kept > 0 ? pairs.y.data() + static_cast<size_t>(k) * pairs.history : nullptr;
      ForChunksOf(d, k, [&](std::int64_t firstTile, int first, int n) {
        // d for the chunk is complete before its dot, because every pair is added before
        // ForTilesOfChunk reads it.
        segment_kernels::ScaledCopy(pd + first, gCoefficient, pg + first, n);
        for (int j = 0; j < kept; ++j)
          segment_kernels::AddPair(pd + first, yCoefficients[j], y[j] + first, sCoefficients[j], s[j] + first, n);
        ForTilesOfChunk(firstTile, first, n, [&](std::int64_t tile, int from, int length) {
          scratch[tile * kSlots] = segment_kernels::Dot(pg + from, pd + from, length);
        });
      });
    });
#pragma omp barrier
#pragma omp single
    {
      const std::int64_t tiles = d.TileCount();
      // One thread adds the tiles in order, so g.d does not depend on the team size. The implicit
      // barrier of the single region publishes result before the region ends.
      for (std::int64_t t = 0; t < tiles; ++t) result += scratch[t * kSlots];
    }
  }
  return result;
}
