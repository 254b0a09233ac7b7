// A vector split into segments: the variables and gradients of the
// minimiser, one segment per voxel block and density channel. A segment is
// either shared with its owner (a block's array, reference-counted or a plain
// view of memory that outlives this vector) or owned by this vector. Every
// parallel operation gives segment s to thread s mod T, so a block's arrays
// stay with the thread that fills them.
//
// Reductions are summed per tile: kTileLength elements from the start of a
// segment, then the next kTileLength, the last tile of a segment possibly
// shorter. Tiles never span segments, so segments whose lengths are
// multiples of kTileLength (the engine's voxel blocks) can be split or
// merged without changing a bit of any result.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Vector.h"
#include "base/VectorD.h"

class VectorXDMP : public Object {
public:
  VectorXDMP();
  ~VectorXDMP() override;
  // A copy would silently share or duplicate large segments; neither is wanted.
  VectorXDMP(const VectorXDMP&) = delete;
  VectorXDMP& operator=(const VectorXDMP&) = delete;

  // Appends a heap segment that may also be listed elsewhere: the count of
  // `segment` goes up, so it lives until its last holder lets go.
  void AppendShared(VectorD* segment);
  // Appends a view of `length` doubles owned elsewhere; the memory must
  // outlive this vector.
  void AppendView(double* data, int length);
  // Appends a zero-filled segment owned by this vector.
  void AppendOwned(int length);
  // Replaces the contents by owned zero-filled segments of the lengths of
  // `pattern`'s segments.
  void AllocateLike(const VectorXDMP& pattern);
  // Releases all segments.
  void Clear();

  int SegmentCount() const { return static_cast<int>(data_.size()); }
  int SegmentLength(int segment) const { return lengths_[segment]; }
  // Start of a segment in the concatenated vector.
  std::int64_t Offset(int segment) const { return offsets_[segment]; }
  // Total number of elements.
  std::int64_t Length() const { return total_; }
  double* SegmentData(int segment) { return data_[segment]; }
  const double* SegmentData(int segment) const { return data_[segment]; }
  VectorD& Segment(int segment);

  // Same number of segments with equal lengths.
  bool IsCompatible(const VectorXDMP& other) const;

  // Element `index` of the concatenated vector (0 <= index < Length()).
  double At(std::int64_t index) const;
  // Copies the concatenated vector into / from a plain array of Length().
  void CopyTo(double* flat) const;
  void CopyFrom(const double* flat);

  static constexpr int kTileLength = 256;
  // Index of the first tile of a segment in the whole vector; tiles in all.
  std::int64_t FirstTile(int segment) const { return firstTiles_[segment]; }
  std::int64_t TileCount() const { return tiles_; }

  // Scratch for the per-tile partial sums of a reduction: kReductionSlots
  // values per tile, slot k of tile j at [j * kReductionSlots + k]. Used by
  // the parallel operations only.
  static constexpr int kReductionSlots = 2;
  double* ReductionScratch() const { return scratch_.data(); }

private:
  void AddSegment(VectorD* segment);

  VectorBase segments_;        // the VectorD objects, counted
  std::vector<double*> data_;  // cached element pointers, per segment
  std::vector<int> lengths_;
  std::vector<std::int64_t> offsets_;
  std::vector<std::int64_t> firstTiles_;
  std::int64_t total_ = 0;
  std::int64_t tiles_ = 0;
  mutable std::vector<double> scratch_;
};
