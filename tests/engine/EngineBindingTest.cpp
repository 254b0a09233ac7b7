// The hand-over between reflection records and the engine's arrays.
#include <gtest/gtest.h>

#include "base/Vector.h"
#include "engine/EngineBinding.h"

namespace {

// The fields of the data set's reflection record that the engine reads and writes.
struct Record : public Object {
  double fCalc_[2] = {0, 0};
  double invD_ = 0;
  uint64_t indexWidth_ = 3;
  std::vector<int> indices_;
  uint64_t phaseWidth_ = 2;
  std::vector<double> phases_;
  int stabilizer_ = 1;
  int flags_ = 0;
  double fObs_[2] = {0, 0};
  double residual_[2] = {0, 0};
  double residualSq_[2] = {0, 0};
  double invSigma_ = 0;
  double weight_ = 1;
};

TEST(EngineBinding, RecordsRoundTripThroughTheEngineArrays) {
  VectorBase list;
  for (int j = 0; j < 4; ++j) {
    Record* r = new Record;
    r->indices_ = {j + 1, 0, 0, -j - 1, 0, 0};
    r->phases_ = {1, 0, 0.5, 0.25};
    r->flags_ = j == 0 ? 1 : 0;
    r->invD_ = 0.1 * (j + 1);
    r->fObs_[0] = 10 + j;
    r->invSigma_ = 2;
    list.add(r);
  }
  ReflectionSet set;
  const std::vector<int> sizes{2};
  const double values[1] = {7}, sigmas[1] = {0.5};
  LoadReflectionSet<Record>(list, 0, 1, 2, 1, 1, sizes, values, sigmas, set);
  ASSERT_EQ(set.AllCount(), 4);
  EXPECT_EQ(set.FittedCount(), 3);
  EXPECT_EQ(set.EquivalentCount(2), 2);
  EXPECT_EQ(set.OwnIndices(2)[0], 3);
  EXPECT_EQ(set.eqIndex[3 * static_cast<size_t>(set.eqStart[2] + 1)], -3);
  EXPECT_EQ(set.eqPhase[2 * static_cast<size_t>(set.eqStart[1] + 1) + 1], 0.25);
  EXPECT_EQ(set.Multiplicity(0), 4);  // Friedel mate missing doubles it
  EXPECT_EQ(set.Multiplicity(1), 2);
  EXPECT_EQ(set.obsA[3], 13);
  EXPECT_EQ(set.groupValues[0], 7);
  set.PrepareWorkArrays();
  set.calcA[1] = 1.5;
  set.calcB[3] = -2.5;
  set.r3[2] = 4;
  set.weight[0] = 0.75;
  StoreReflectionResults<Record>(set, list);
  EXPECT_EQ(static_cast<Record*>(list[1])->fCalc_[0], 1.5);
  EXPECT_EQ(static_cast<Record*>(list[3])->fCalc_[1], -2.5);
  EXPECT_EQ(static_cast<Record*>(list[2])->residualSq_[0], 4);
  EXPECT_EQ(static_cast<Record*>(list[0])->weight_, 0.75);
}

}  // namespace
