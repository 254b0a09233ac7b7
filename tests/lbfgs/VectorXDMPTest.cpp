/*
 * Tests the segmented vector type on its three kinds of segment: views onto memory owned by the
 * caller, owned segments that start at zero, and segments shared with a VectorBase through a
 * reference count. It checks offsets, element access and copies across such mixes, the lifetime of
 * shared segments, compatibility as equality of the segment-length lists, and AllocateLike, which
 * replaces all segments with owned zeroed ones shaped like a pattern.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/Vector.h"
#include "lbfgs/VectorXDMP.h"

TEST(VectorXDMP, OffsetsAndElementsAcrossViewOwnedAndSharedSegments) {
  std::vector<double> block{1, 2, 3};
  VectorXD* shared = new VectorXD(2);
  shared->p_[0] = 4;
  shared->p_[1] = 5;
  VectorBase holder;  // the block list that also holds the shared segment
  // After this call the holder keeps the shared segment alive; the next test shows its count as 1
  // here.
  holder.add(shared);

  VectorXDMP v;
  v.AppendView(block.data(), 3);
  // An empty owned segment takes up no elements, so segments 1 and 2 both start at offset 3.
  v.AppendOwned(0);
  v.AppendShared(shared);
  v.AppendOwned(2);
  ASSERT_EQ(v.SegmentCount(), 4);
  EXPECT_EQ(v.Length(), 7);
  EXPECT_EQ(v.Offset(0), 0);
  EXPECT_EQ(v.Offset(1), 3);
  EXPECT_EQ(v.Offset(2), 3);
  EXPECT_EQ(v.Offset(3), 5);
  // The two trailing zeros come from the owned segment, which starts zeroed.
  const std::vector<double> expected{1, 2, 3, 4, 5, 0, 0};
  std::vector<double> flat(7);
  v.CopyTo(flat.data());
  EXPECT_EQ(flat, expected);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(v.At(i), expected[i]);

  // Writes reach the memory of the view and of the shared segment.
  const std::vector<double> written{10, 20, 30, 40, 50, 60, 70};
  // CopyFrom writes through the view into block and through the shared segment into its VectorXD.
  v.CopyFrom(written.data());
  EXPECT_EQ(block, (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(shared->p_[1], 50);
  // The shared segment is the same object, not a copy, so its data pointer and the segment itself
  // are identical to the ones the holder has.
  EXPECT_EQ(v.SegmentData(2), shared->p_);
  EXPECT_EQ(&v.Segment(2), shared);
}

TEST(VectorXDMP, SharedSegmentLivesUntilItsLastHolderLetsGo) {
  VectorXD* shared = new VectorXD(3);
  VectorBase holder;
  holder.add(shared);
  {
    VectorXDMP v;
    v.AppendShared(shared);
    // The vector adds one reference, and its destructor at the end of this scope releases it.
    EXPECT_EQ(shared->refCount_, 2);
  }
  EXPECT_EQ(shared->refCount_, 1);
  shared->p_[2] = 7.0;  // still alive (the sanitizer build checks this)
  EXPECT_EQ(shared->p_[2], 7.0);
  // The holder's clear releases the last reference.
  holder.clear();
}

TEST(VectorXDMP, CompatibleMeansSameSegmentLengths) {
  auto make = [](const std::vector<int>& lengths) {
    auto v = std::make_unique<VectorXDMP>();
    for (int length : lengths) v->AppendOwned(length);
    return v;
  };
  const auto a = make({3, 1, 4});
  EXPECT_TRUE(a->IsCompatible(*make({3, 1, 4})));
  // The totals agree (8), but the lengths must match segment by segment.
  EXPECT_FALSE(a->IsCompatible(*make({4, 1, 3})));  // same total, other split
  EXPECT_FALSE(a->IsCompatible(*make({3, 1})));
  // A trailing empty segment still counts, so the segment counts differ.
  EXPECT_FALSE(a->IsCompatible(*make({3, 1, 4, 0})));
}

TEST(VectorXDMP, AllocateLikeGivesOwnedZeroSegmentsOfTheSameLengths) {
  std::vector<double> block(5, 1.0);
  VectorXDMP pattern;
  pattern.AppendView(block.data(), 2);
  pattern.AppendView(block.data() + 2, 3);
  VectorXDMP copy;
  // This segment of length 9 is discarded by AllocateLike.
  copy.AppendOwned(9);  // replaced
  copy.AllocateLike(pattern);
  ASSERT_TRUE(copy.IsCompatible(pattern));
  for (int s = 0; s < copy.SegmentCount(); ++s) {
    // The new segments are owned memory and never alias the pattern's views.
    EXPECT_NE(copy.SegmentData(s), pattern.SegmentData(s));
    for (int i = 0; i < copy.SegmentLength(s); ++i) EXPECT_EQ(copy.SegmentData(s)[i], 0.0);
  }
  // Passing the vector itself as the pattern must keep its lengths intact.
  copy.AllocateLike(copy);  // its own pattern
  EXPECT_TRUE(copy.IsCompatible(pattern));
}
