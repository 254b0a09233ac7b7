// The memory of the correction pairs: one block for all of them, left as
// the kernel hands it out (every pair is written before it is read) and
// offered for huge pages, so that tens of pairs over a grid cost no
// clearing pass and few page faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lbfgs/VectorXDMP.h"

class PairMemory {
public:
  PairMemory() = default;
  ~PairMemory();
  PairMemory(const PairMemory&) = delete;
  PairMemory& operator=(const PairMemory&) = delete;

  // Room for `count` vectors with the segment lengths of `pattern`, kept
  // when it already has that layout; false when memory runs out.
  bool Allocate(const VectorXDMP& pattern, int count);
  // The block has that layout already.
  bool Holds(const VectorXDMP& pattern, int count) const;
  // Makes v a view of vector j (0 <= j < count).
  void View(int j, VectorXDMP& v) const;

private:
  void Release();

  double* block_ = nullptr;
  std::size_t bytes_ = 0;
  int count_ = 0;
  std::int64_t stride_ = 0;  // doubles from one vector to the next
  std::vector<int> lengths_;
  std::vector<std::int64_t> offsets_;  // of the segments within a vector
};
