// The inner products of the kept correction pairs with each other and with
// the gradient, and the two-loop recursion run on them: the direction comes
// out as coefficients of g and of the pairs' vectors, so the recursion
// itself touches no long vector (one pass forms the products, one pass the
// combination, instead of two passes per pair).
#pragma once

#include <vector>

class PairProducts {
public:
  // Room for m pairs; the products are forgotten.
  void Resize(int history);
  int History() const { return history_; }

  // Values per kept pair in the sums of a pass: s.yNew, y.yNew, s.g, y.g.
  static constexpr int kPairSums = 4;

  // The pair of slot `newest` is new; `sums` holds kPairSums values for
  // each slot 0 .. kept-1 (kept includes the new slot).
  void RecordNewPair(int newest, int kept, const double* sums);
  // The gradient changed (the pairs did not); `sums` holds kPairSums values
  // for each slot 0 .. kept-1, of which the last two are read.
  void RecordGradient(int kept, const double* sums);

  // d = gCoefficient g + sum_j (yCoefficients[j] y_j + sCoefficients[j] s_j),
  // the two-loop direction -H g over the slots 0 .. kept-1, `newest` the
  // newest pair's slot; H starts from the newest pair's s.y / y.y. Writes
  // the coefficients of slots 0 .. kept-1 and returns gCoefficient.
  double Direction(int newest, int kept, double* yCoefficients, double* sCoefficients);

  double Ys(int slot) const { return sy_[Index(slot, slot)]; }
  double Yy(int slot) const { return yy_[Index(slot, slot)]; }

private:
  int Index(int row, int column) const { return row * history_ + column; }

  int history_ = 0;
  std::vector<double> sy_;  // s_i . y_j where pair i is not newer than pair j
  std::vector<double> yy_;  // y_i . y_j
  std::vector<double> sg_, yg_;
  std::vector<double> alpha_;
  std::vector<int> order_;  // kept slots, oldest first
};
