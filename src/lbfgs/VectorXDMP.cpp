/*
 * Keeps, for each segment, its element pointer, length, offset in the concatenated vector and
 * first tile index in parallel arrays beside segments_. AddSegment fills all of these together and
 * sizes the reduction scratch to kReductionSlots values for every tile. The append methods differ
 * only in how they obtain the VectorD they pass to AddSegment.
 */
#include "lbfgs/VectorXDMP.h"

#include <cstring>
#include <memory>

#include "base/Assert.h"

VectorXDMP::VectorXDMP() = default;

VectorXDMP::~VectorXDMP() { Clear(); }

void VectorXDMP::AddSegment(VectorD* segment) {
  // Reserve first so that a failed allocation leaves the vector unchanged
  // and the segment's count untaken.
  data_.reserve(data_.size() + 1);
  lengths_.reserve(lengths_.size() + 1);
  offsets_.reserve(offsets_.size() + 1);
  firstTiles_.reserve(firstTiles_.size() + 1);
  // Tiles of the segment, rounded up: 600 elements give (600 + 255) / 256 = 3 tiles, and 0
  // elements give none.
  const std::int64_t tiles = (segment->dim_ + kTileLength - 1) / kTileLength;
  // This allocation can still fail, but it does so before anything about the segment is recorded.
  scratch_.resize(static_cast<size_t>((tiles_ + tiles) * kReductionSlots), 0.0);
  segments_.add(segment);
  data_.push_back(segment->p_);
  lengths_.push_back(segment->dim_);
  // The segment starts where the previous total ended and its tiles follow the previous ones, so
  // offsets and tile indices run on without gaps across segments.
  offsets_.push_back(total_);
  firstTiles_.push_back(tiles_);
  total_ += segment->dim_;
  tiles_ += tiles;
}

void VectorXDMP::AppendShared(VectorD* segment) {
  OSKA_ASSERT(segment != nullptr && segment->dim_ >= 0, "src/lbfgs/VectorXDMP.cpp",
              "void VectorXDMP::AppendShared(VectorD*)");
  AddSegment(segment);
}

void VectorXDMP::AppendView(double* data, int length) {
  OSKA_ASSERT(length >= 0 && (data != nullptr || length == 0), "src/lbfgs/VectorXDMP.cpp",
              "void VectorXDMP::AppendView(double*, int)");
  // If AddSegment throws, the unique_ptr deletes the view.
  std::unique_ptr<VectorD> view(new VectorD(data, length));
  AddSegment(view.get());
  static_cast<void>(view.release());  // now held by segments_
}

void VectorXDMP::AppendOwned(int length) {
  OSKA_ASSERT(length >= 0, "src/lbfgs/VectorXDMP.cpp", "void VectorXDMP::AppendOwned(int)");
  std::unique_ptr<VectorXD> segment(new VectorXD(length));  // zero-filled
  AddSegment(segment.get());
  static_cast<void>(segment.release());  // now held by segments_
}

void VectorXDMP::AllocateLike(const VectorXDMP& pattern) {
  const std::vector<int> lengths = pattern.lengths_;  // pattern may be *this
  Clear();
  const int count = static_cast<int>(lengths.size());
  // Every new segment is zero-filled, so the old values are lost even when pattern is this vector.
  for (int s = 0; s < count; ++s) AppendOwned(lengths[s]);
}

void VectorXDMP::Clear() {
  segments_.clear();
  data_.clear();
  lengths_.clear();
  offsets_.clear();
  firstTiles_.clear();
  scratch_.clear();
  total_ = 0;
  tiles_ = 0;
}

VectorD& VectorXDMP::Segment(int segment) {
  OSKA_ASSERT(segment >= 0 && segment < SegmentCount(), "src/lbfgs/VectorXDMP.cpp",
              "VectorD& VectorXDMP::Segment(int)");
  return *static_cast<VectorD*>(segments_[segment]);
}

// Compares lengths only, so vectors over different memory are compatible, and so is a vector with
// itself.
bool VectorXDMP::IsCompatible(const VectorXDMP& other) const { return lengths_ == other.lengths_; }

double VectorXDMP::At(std::int64_t index) const {
  OSKA_ASSERT(index >= 0 && index < total_, "src/lbfgs/VectorXDMP.cpp", "double VectorXDMP::At(int64_t) const");
  // Segments are few; a linear walk is enough for this non-hot accessor.
  int s = 0;
  while (offsets_[s] + lengths_[s] <= index) ++s;
  // With lengths 600 and 300, index 700 passes segment 0 (0 + 600 <= 700) and stops at segment 1,
  // reading its element 100; empty segments are passed by the same test.
  return data_[s][index - offsets_[s]];
}

void VectorXDMP::CopyTo(double* flat) const {
  for (int s = 0; s < SegmentCount(); ++s) {
    // Empty segments are skipped, so a null pointer that AppendView allows for them never reaches
    // memcpy; flat must hold Length() doubles.
    if (lengths_[s] > 0) std::memcpy(flat + offsets_[s], data_[s], sizeof(double) * lengths_[s]);
  }
}

void VectorXDMP::CopyFrom(const double* flat) {
  for (int s = 0; s < SegmentCount(); ++s) {
    if (lengths_[s] > 0) std::memcpy(data_[s], flat + offsets_[s], sizeof(double) * lengths_[s]);
  }
}
