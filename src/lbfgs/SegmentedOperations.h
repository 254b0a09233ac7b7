// Vector operations of the minimiser on segmented vectors. Each call is one
// OpenMP parallel region of the default team in which thread t handles
// segments t, t + T, t + 2T, ...; a reduction is summed per tile of
// VectorXDMP::kTileLength elements, then the tile sums are added in tile
// order by one thread after a barrier. The result of a reduction therefore
// depends on the tiles only: not on the number of threads or their timing,
// nor on the segmentation as long as segment lengths are whole tiles (the
// last segment of a channel aside). Short vectors (below 16384 elements) run
// their region on a team of one.
//
// All vectors of one call must be compatible (same segment lengths); a
// destination may be the same object as a source.
#pragma once

#include "lbfgs/VectorXDMP.h"

// dst := src
void Copy(VectorXDMP& dst, const VectorXDMP& src);
// dstA := srcA and dstB := srcB in one region.
void CopyTwo(VectorXDMP& dstA, const VectorXDMP& srcA, VectorXDMP& dstB, const VectorXDMP& srcB);
// dst := -src
void Negate(VectorXDMP& dst, const VectorXDMP& src);
// v := factor * v
void Scale(VectorXDMP& v, double factor);
// dst := a + alpha * b
void AddScaled(VectorXDMP& dst, const VectorXDMP& a, double alpha, const VectorXDMP& b);
// a . b
double Dot(const VectorXDMP& a, const VectorXDMP& b);
// Euclidean norms of two vectors in one pass.
void NormPair(const VectorXDMP& a, const VectorXDMP& b, double& normA, double& normB);
// A new correction pair: s := x - xp, y := g - gp; returns y.s in ys and
// y.y in yy.
void CorrectionPair(VectorXDMP& s, VectorXDMP& y, const VectorXDMP& x, const VectorXDMP& xp, const VectorXDMP& g,
                    const VectorXDMP& gp, double& ys, double& yy);
// The same pair, and the start of the next line search moved to the new
// point in the same pass: xp := x, gp := g.
void CorrectionPairAndAdvance(VectorXDMP& s, VectorXDMP& y, const VectorXDMP& x, VectorXDMP& xp,
                              const VectorXDMP& g, VectorXDMP& gp, double& ys, double& yy);
// Steps of the two-loop recursion, each one pass that also yields the dot
// product the next step needs:
// d := -g; returns next . d.
double NegateThenDot(VectorXDMP& d, const VectorXDMP& g, const VectorXDMP& next);
// d := (d + a*v) * scale; returns next . d, or 0 when next is null.
double UpdateThenDot(VectorXDMP& d, double a, const VectorXDMP& v, double scale, const VectorXDMP* next);
