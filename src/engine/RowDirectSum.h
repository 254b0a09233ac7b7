// The x pass of a pruned cell transform as a direct sum: when only the
// first columns h < c of every row are needed, the row's real-to-complex
// transform (or its complex-to-real inverse from those columns) is a small
// matrix product with a table of cosines and sines, cheaper than the whole
// row transform while c stays small against the row length.
//
// Every row is summed on its own, in the same order, by the same code,
// whichever rows share a call: the results do not depend on how the rows
// are split between threads.
#pragma once

#include <cstddef>
#include <vector>

class RowDirectSum {
public:
  // Rows of `length` reals, `columns` complex coefficients h = 0 .. columns-1
  // (at most length / 2 + 1).
  void Setup(int length, int columns);
  int Length() const { return length_; }
  int Columns() const { return columns_; }

  // X_h = sum_x r_x exp(-2 pi i h x / length) for the first columns of each
  // row; the coefficients are interleaved (re, im) and rows start
  // complexStride doubles apart. Later columns are left as they were.
  void Forward(const double* real, size_t realStride, double* complex, size_t complexStride, size_t rows) const;
  // The real row whose half-complex transform holds the given columns and
  // zeros beyond them, as a complex-to-real transform gives it (unscaled; the
  // imaginary parts of h = 0 and of h = length / 2 do not enter).
  void Backward(const double* complex, size_t complexStride, double* real, size_t realStride, size_t rows) const;

private:
  int length_ = 0, columns_ = 0;
  // Forward: (length/2 + 1) x forwardWidth_, the (cos, -sin) of each column;
  // backward: columns x backwardWidth_, the weighted (cos, -sin) of each x;
  // rows zero padded to whole blocks.
  std::vector<double> forwardTable_, backwardTable_;
  std::vector<double> zeros_;  // stands in for the rows past the last of a block
  size_t forwardWidth_ = 0, backwardWidth_ = 0;
  bool vectorUnit_ = false;  // the processor has AVX2 and FMA
};
