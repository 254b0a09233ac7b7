// The passes of an L-BFGS iteration over the kept correction pairs: one
// forms the new pair together with all inner products the recursion needs,
// one forms the direction as a combination of g and the pairs. Reductions
// follow the rules of SegmentedOperations.h: summed per tile, tiles added in
// order, so no result depends on the number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "lbfgs/VectorXDMP.h"

// The pairs' segments, looked up without going through the vectors, and
// the scratch of the passes' per-tile sums.
struct PairSegments {
  // s_j (slot j) in segment k starts at s[k * history + j].
  int history = 0;
  std::vector<double*> s, y;
  std::vector<double> tileSums;  // per tile, kPairSums values per slot

  void Build(const std::vector<std::unique_ptr<VectorXDMP>>& sVectors,
             const std::vector<std::unique_ptr<VectorXDMP>>& yVectors);
};

// The new pair in slot `newest`: s := x - xp, y := g - gp, and the start of
// the next line search moved on (xp := x, gp := g); then for every slot
// j < kept (the new one included) sums[4j ..] = s_j.y, y_j.y, s_j.g, y_j.g.
void NewPairAndProducts(PairSegments& pairs, int newest, int kept, const VectorXDMP& x, VectorXDMP& xp,
                        const VectorXDMP& g, VectorXDMP& gp, double* sums);
// The products with a new g alone: sums[4j + 2 ..] = s_j.g, y_j.g (the first
// two of each slot are the same two again).
void GradientProducts(PairSegments& pairs, int kept, const VectorXDMP& g, double* sums);
// d := gCoefficient g + sum over j < kept of yCoefficients[j] y_j +
// sCoefficients[j] s_j; returns g.d.
double CombineThenDot(VectorXDMP& d, double gCoefficient, const VectorXDMP& g, const PairSegments& pairs, int kept,
                      const double* yCoefficients, const double* sCoefficients);
