/*
 * Runs the minimiser's whole-vector operations as OpenMP regions in which each thread handles the
 * segments ForOwnSegments gives it. Element-wise operations just loop over each segment.
 * Reductions instead call a segment_kernels routine per tile and store its partial sums in the
 * reduction scratch of the first vector argument. After a barrier, one thread adds those partials
 * with SumInOrder, so the writes of every tile come before the sum. Because the scratch belongs to
 * the vector, two reductions whose first vectors are the same object cannot overlap in time
 * without mixing their partials.
 */
#include "lbfgs/SegmentedOperations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/Assert.h"
#include "lbfgs/SegmentLoops.h"
#include "lbfgs/SegmentedKernels.h"

namespace {

// Partial-sum slots per tile: two, so one pass yields at most two sums, as NormPair and the
// correction-pair pass do.
constexpr int kSlots = VectorXDMP::kReductionSlots;

using segment_loops::ForOwnSegments;
using segment_loops::TeamSize;

// Runs body(partials, first, length) over the tiles of segment s, with
// partials the tile's kSlots scratch values and first the tile's start in
// the segment.
template <class Body>
void ForTilesOf(const VectorXDMP& v, int s, Body&& body) {
  // The scratch belongs to v, and the tile index handed over by segment_loops selects that tile's
  // block of kSlots values within it.
  double* scratch = v.ReductionScratch();
  segment_loops::ForTilesOf(v, s,
                            [&](std::int64_t tile, int first, int n) { body(scratch + tile * kSlots, first, n); });
}

// Sum of one slot over all tiles, in tile order.
double SumInOrder(const VectorXDMP& v, int slot) {
  const double* scratch = v.ReductionScratch();
  const std::int64_t tiles = v.TileCount();
  // Tiles are added as 0, 1, 2, … whichever thread wrote them, so the rounding depends on the
  // tiles only: with segments of 600 and 300 elements (3 + 2 tiles), slot 0 is read from
  // scratch[0], [2], [4], [6], [8] in that order.
  double sum = 0.0;
  for (std::int64_t j = 0; j < tiles; ++j) sum += scratch[j * kSlots + slot];
  return sum;
}

}  // namespace

void Copy(VectorXDMP& dst, const VectorXDMP& src) {
  OSKA_ASSERT(dst.IsCompatible(src), "src/lbfgs/SegmentedOperations.cpp",
              "void Copy(VectorXDMP&, const VectorXDMP&)");
  const int count = dst.SegmentCount();
#pragma omp parallel num_threads(TeamSize(dst))
  ForOwnSegments(count, [&](int s) {
    double* out = dst.SegmentData(s);
    const double* in = src.SegmentData(s);
    // A destination that is the same object as its source has the same pointer, so the copy is
    // skipped rather than run over its own range.
    if (out != in) std::copy(in, in + dst.SegmentLength(s), out);
  });
}

void CopyTwo(VectorXDMP& dstA, const VectorXDMP& srcA, VectorXDMP& dstB, const VectorXDMP& srcB) {
  OSKA_ASSERT(dstA.IsCompatible(srcA) && dstA.IsCompatible(dstB) && dstA.IsCompatible(srcB),
              "src/lbfgs/SegmentedOperations.cpp",
              "void CopyTwo(VectorXDMP&, const VectorXDMP&, VectorXDMP&, const VectorXDMP&)");
  const int count = dstA.SegmentCount();
#pragma omp parallel num_threads(TeamSize(dstA))
  ForOwnSegments(count, [&](int s) {
    const int n = dstA.SegmentLength(s);
    double* outA = dstA.SegmentData(s);
    const double* inA = srcA.SegmentData(s);
    double* outB = dstB.SegmentData(s);
    const double* inB = srcB.SegmentData(s);
    // Each pair is checked on its own, so dstA may be srcA while dstB is a separate vector.
    if (outA != inA) std::copy(inA, inA + n, outA);
    if (outB != inB) std::copy(inB, inB + n, outB);
  });
}

void Negate(VectorXDMP& dst, const VectorXDMP& src) {
  OSKA_ASSERT(dst.IsCompatible(src), "src/lbfgs/SegmentedOperations.cpp",
              "void Negate(VectorXDMP&, const VectorXDMP&)");
  const int count = dst.SegmentCount();
#pragma omp parallel num_threads(TeamSize(dst))
  ForOwnSegments(count, [&](int s) {
    double* out = dst.SegmentData(s);
    const double* in = src.SegmentData(s);
    const int n = dst.SegmentLength(s);
    // Each element is read before it is written, so dst may be src itself.
    for (int i = 0; i < n; ++i) out[i] = -in[i];
  });
}

void Scale(VectorXDMP& v, double factor) {
  const int count = v.SegmentCount();
#pragma omp parallel num_threads(TeamSize(v))
  ForOwnSegments(count, [&](int s) {
    double* p = v.SegmentData(s);
    const int n = v.SegmentLength(s);
    for (int i = 0; i < n; ++i) p[i] *= factor;
  });
}

void AddScaled(VectorXDMP& dst, const VectorXDMP& a, double alpha, const VectorXDMP& b) {
  OSKA_ASSERT(dst.IsCompatible(a) && dst.IsCompatible(b), "src/lbfgs/SegmentedOperations.cpp",
              "void AddScaled(VectorXDMP&, const VectorXDMP&, double, const VectorXDMP&)");
  const int count = dst.SegmentCount();
#pragma omp parallel num_threads(TeamSize(dst))
  ForOwnSegments(count, [&](int s) {
    // The kernel reads a[i] and b[i] before writing out[i], which lets dst be a or b.
    segment_kernels::AddScaled(dst.SegmentData(s), a.SegmentData(s), alpha, b.SegmentData(s), dst.SegmentLength(s));
  });
}

double Dot(const VectorXDMP& a, const VectorXDMP& b) {
  OSKA_ASSERT(a.IsCompatible(b), "src/lbfgs/SegmentedOperations.cpp",
              "double Dot(const VectorXDMP&, const VectorXDMP&)");
  const int count = a.SegmentCount();
  // Shared by the team. Only the single thread writes it, and the implicit barriers at the end of
  // single and of the region make the value visible before the return.
  double result = 0.0;
#pragma omp parallel num_threads(TeamSize(a))
  {
    ForOwnSegments(count, [&](int s) {
      const double* pa = a.SegmentData(s);
      const double* pb = b.SegmentData(s);
      ForTilesOf(a, s, [&](double* partials, int first, int n) {
        // The tile's dot product is summed in the fixed four-sum pattern and stored in slot 0;
        // nothing is added across tiles yet.
        partials[0] = segment_kernels::Dot(pa + first, pb + first, n);
      });
    });
#pragma omp barrier
#pragma omp single
    // The barrier above waits until every thread has filled its tiles, so the sum sees all
    // partials.
    result = SumInOrder(a, 0);
  }
  return result;
}

void NormPair(const VectorXDMP& a, const VectorXDMP& b, double& normA, double& normB) {
  OSKA_ASSERT(a.IsCompatible(b), "src/lbfgs/SegmentedOperations.cpp",
              "void NormPair(const VectorXDMP&, const VectorXDMP&, double&, double&)");
  const int count = a.SegmentCount();
  double squareA = 0.0, squareB = 0.0;
#pragma omp parallel num_threads(TeamSize(a))
  {
    ForOwnSegments(count, [&](int s) {
      const double* pa = a.SegmentData(s);
      const double* pb = b.SegmentData(s);
      ForTilesOf(a, s, [&](double* partials, int first, int n) {
        // Both sums of squares go to a's scratch, in slots 0 and 1; b's tiles line up with a's
        // because the vectors are compatible.
        partials[0] = segment_kernels::Dot(pa + first, pa + first, n);
        partials[1] = segment_kernels::Dot(pb + first, pb + first, n);
      });
    });
#pragma omp barrier
#pragma omp single
    {
      squareA = SumInOrder(a, 0);
      squareB = SumInOrder(a, 1);
    }
  }
  normA = std::sqrt(squareA);
  normB = std::sqrt(squareB);
}

namespace {

// The pass of both correction-pair operations; Start is const VectorXDMP
// for CorrectionPair and VectorXDMP (the start point moved on) with Advance.
template <bool Advance, class Start>
void CorrectionPairOver(VectorXDMP& s, VectorXDMP& y, const VectorXDMP& x, Start& xp, const VectorXDMP& g,
                        Start& gp, double& ys, double& yy) {
  const int count = s.SegmentCount();
  double sumYs = 0.0, sumYy = 0.0;
#pragma omp parallel num_threads(TeamSize(s))
  {
    ForOwnSegments(count, [&](int k) {
      double* ps = s.SegmentData(k);
      double* py = y.SegmentData(k);
      const double* px = x.SegmentData(k);
      // auto gives double* when Start is VectorXDMP and const double* when it is const VectorXDMP,
      // the pointer type the kernel's Start needs; with Advance, the kernel writes xp and gp
      // through it.
      auto pxp = xp.SegmentData(k);
      const double* pg = g.SegmentData(k);
      auto pgp = gp.SegmentData(k);
      ForTilesOf(s, k, [&](double* partials, int first, int n) {
        // Writes s and y for the tile, with y.s in slot 0 and y.y in slot 1. For each element the
        // kernel reads x and xp before it moves xp on, so advancing in the same pass leaves s
        // unchanged.
        segment_kernels::CorrectionPairPass<Advance>(ps + first, py + first, px + first, pxp + first, pg + first,
                                                     pgp + first, n, partials[0], partials[1]);
      });
    });
#pragma omp barrier
#pragma omp single
    {
      sumYs = SumInOrder(s, 0);
      sumYy = SumInOrder(s, 1);
    }
  }
  // Copied out only after the region, from the locals that the single thread set.
  ys = sumYs;
  yy = sumYy;
}

}  // namespace

void CorrectionPair(VectorXDMP& s, VectorXDMP& y, const VectorXDMP& x, const VectorXDMP& xp, const VectorXDMP& g,
                    const VectorXDMP& gp, double& ys, double& yy) {
  OSKA_ASSERT(
      s.IsCompatible(y) && s.IsCompatible(x) && s.IsCompatible(xp) && s.IsCompatible(g) && s.IsCompatible(gp),
      "src/lbfgs/SegmentedOperations.cpp",
      "void CorrectionPair(VectorXDMP&, VectorXDMP&, const VectorXDMP&, const VectorXDMP&, "
      "const VectorXDMP&, const VectorXDMP&, double&, double&)");
  // Start is deduced as const VectorXDMP, so the start point is only read.
  CorrectionPairOver<false>(s, y, x, xp, g, gp, ys, yy);
}

void CorrectionPairAndAdvance(VectorXDMP& s, VectorXDMP& y, const VectorXDMP& x, VectorXDMP& xp,
                              const VectorXDMP& g, VectorXDMP& gp, double& ys, double& yy) {
  OSKA_ASSERT(
      s.IsCompatible(y) && s.IsCompatible(x) && s.IsCompatible(xp) && s.IsCompatible(g) && s.IsCompatible(gp),
      "src/lbfgs/SegmentedOperations.cpp",
      "void CorrectionPairAndAdvance(VectorXDMP&, VectorXDMP&, const VectorXDMP&, VectorXDMP&, "
      "const VectorXDMP&, VectorXDMP&, double&, double&)");
  // Start is deduced as VectorXDMP, so xp and gp take the values of x and g once s and y have been
  // formed from them.
  CorrectionPairOver<true>(s, y, x, xp, g, gp, ys, yy);
}

double NegateThenDot(VectorXDMP& d, const VectorXDMP& g, const VectorXDMP& next) {
  OSKA_ASSERT(d.IsCompatible(g) && d.IsCompatible(next), "src/lbfgs/SegmentedOperations.cpp",
              "double NegateThenDot(VectorXDMP&, const VectorXDMP&, const VectorXDMP&)");
  const int count = d.SegmentCount();
  double result = 0.0;
#pragma omp parallel num_threads(TeamSize(d))
  {
    ForOwnSegments(count, [&](int k) {
      double* pd = d.SegmentData(k);
      const double* pg = g.SegmentData(k);
      const double* pn = next.SegmentData(k);
      ForTilesOf(d, k, [&](double* partials, int first, int n) {
        // d becomes -g, and slot 0 gets next.d summed over the new d of the tile.
        partials[0] = segment_kernels::NegateThenDot(pd + first, pg + first, pn + first, n);
      });
    });
#pragma omp barrier
#pragma omp single
    result = SumInOrder(d, 0);
  }
  return result;
}

double UpdateThenDot(VectorXDMP& d, double a, const VectorXDMP& v, double scale, const VectorXDMP* next) {
  OSKA_ASSERT(d.IsCompatible(v) && (next == nullptr || d.IsCompatible(*next)), "src/lbfgs/SegmentedOperations.cpp",
              "double UpdateThenDot(VectorXDMP&, double, const VectorXDMP&, double, const "
              "VectorXDMP*)");
  const int count = d.SegmentCount();
  double result = 0.0;
#pragma omp parallel num_threads(TeamSize(d))
  {
    ForOwnSegments(count, [&](int k) {
      double* pd = d.SegmentData(k);
      const double* pv = v.SegmentData(k);
      // Without next there is nothing to sum, so the whole segment is updated in one call and the
      // scratch is left untouched.
      if (next == nullptr) {
        segment_kernels::UpdateThenDot(pd, a, pv, scale, nullptr, d.SegmentLength(k));
        return;
      }
      const double* pn = next->SegmentData(k);
      ForTilesOf(d, k, [&](double* partials, int first, int n) {
        partials[0] = segment_kernels::UpdateThenDot(pd + first, a, pv + first, scale, pn + first, n);
      });
    });
    // next is the same for every thread, so either all threads reach the barrier or none do, as
    // OpenMP requires; with next null, result stays 0.
    if (next != nullptr) {
#pragma omp barrier
#pragma omp single
      result = SumInOrder(d, 0);
    }
  }
  return result;
}
