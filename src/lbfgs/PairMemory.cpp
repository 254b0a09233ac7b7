/*
 * Stores all correction-pair vectors in one anonymous mmap block: count vectors of stride_ doubles
 * each, with each segment starting at a multiple of eight doubles. Allocate keeps the block when
 * the layout already matches, otherwise releases it and maps a new one. View points a vector's
 * segments into one slot, so views taken before a new mapping point into unmapped memory and must
 * be taken again.
 */
#include "lbfgs/PairMemory.h"

#include <sys/mman.h>

#include "base/Assert.h"

namespace {

// Segments start on cache lines.
constexpr std::int64_t kAlignDoubles = 8;

// Rounds up to a multiple of eight: 13 gives 16, 16 stays 16, 0 stays 0.
std::int64_t Padded(std::int64_t doubles) { return (doubles + kAlignDoubles - 1) / kAlignDoubles * kAlignDoubles; }

}  // namespace

PairMemory::~PairMemory() { Release(); }

void PairMemory::Release() {
  if (block_ != nullptr) munmap(block_, bytes_);
  block_ = nullptr;
  bytes_ = 0;
  count_ = 0;
}

namespace {

std::vector<int> LengthsOf(const VectorXDMP& v) {
  std::vector<int> lengths(static_cast<std::size_t>(v.SegmentCount()));
  for (int k = 0; k < v.SegmentCount(); ++k) lengths[static_cast<std::size_t>(k)] = v.SegmentLength(k);
  return lengths;
}

}  // namespace

bool PairMemory::Holds(const VectorXDMP& pattern, int count) const {
  // A count of zero never counts as held, so Allocate rebuilds the layout each time.
  return count_ == count && count > 0 && lengths_ == LengthsOf(pattern);
}

bool PairMemory::Allocate(const VectorXDMP& pattern, int count) {
  if (Holds(pattern, count)) return true;
  const std::vector<int> lengths = LengthsOf(pattern);
  // The old block is gone before the new mapping is tried; on failure lengths_ is cleared, so
  // Holds stays false.
  Release();
  lengths_ = lengths;
  offsets_.assign(lengths.size(), 0);
  std::int64_t stride = 0;
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    offsets_[k] = stride;
    stride += Padded(lengths[k]);
  }
  stride_ = stride;
  // Segments of 13 and 20 doubles give offsets 0 and 16 and a stride of 40; twelve vectors take
  // 480 doubles, 3840 bytes.
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(count) * sizeof(double);
  // Nothing is mapped for zero bytes; every view then has null data.
  if (bytes == 0) {
    count_ = count;
    return true;
  }
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    lengths_.clear();
    return false;
  }
  // Only a hint: without huge pages the block works the same.
  static_cast<void>(madvise(block, bytes, MADV_HUGEPAGE));
  block_ = static_cast<double*>(block);
  bytes_ = bytes;
  count_ = count;
  return true;
}

void PairMemory::View(int j, VectorXDMP& v) const {
  OSKA_ASSERT(j >= 0 && j < count_, "src/lbfgs/PairMemory.cpp", "void PairMemory::View(int, VectorXDMP&) const");
  v.Clear();
  for (std::size_t k = 0; k < lengths_.size(); ++k) {
    double* start = block_ != nullptr ? block_ + j * stride_ + offsets_[k] : nullptr;
    // A view of no elements needs no memory.
    v.AppendView(lengths_[k] > 0 ? start : nullptr, lengths_[k]);
  }
}
