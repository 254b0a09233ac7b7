// The memory check counts the L-BFGS correction pairs: the fast control keeps
// up to 80 of them, which can outweigh every other array of a grid.
#include <gtest/gtest.h>

#include "engine/MemoryBudget.h"
#include "lbfgs/LambdaControl.h"
#include "run/TestMessageCapture.h"
#include "settings/MEMSettings.h"

namespace {

class LimitedMemory {
public:
  explicit LimitedMemory(double bytes) { LimitAvailableMemory(bytes); }
  ~LimitedMemory() { LimitAvailableMemory(0.0); }
};

TEST(MemoryBudget, CorrectionPairsDecideWhetherAGridFits) {
  const int grid[3] = {64, 64, 64};
  MEMSettings lbfgs, zspa;
  zspa.algorithm_ = kAlgorithmZspa;
  const int64_t unknowns = 64 * 64 * 64;
  const int pairs = CorrectionPairsFor(lbfgs, unknowns);
  EXPECT_EQ(pairs, 80);  // the default control at this size
  EXPECT_EQ(CorrectionPairsFor(zspa, unknowns), 0);
  // Without pairs the grid takes about 65 MB; 80 pairs add 16 bytes each per unknown and channel.
  EXPECT_NEAR(GridMemoryBytes(unknowns, 1, pairs) - GridMemoryBytes(unknowns, 1, 0), 2.0 * 80 * 16 * unknowns, 1.0);
  const LimitedMemory limit(200e6);
  oska_test::MessageCapture capture;
  EXPECT_TRUE(CheckGridFitsInMemory(grid, 1, CorrectionPairsFor(zspa, unknowns)));
  EXPECT_FALSE(CheckGridFitsInMemory(grid, 1, pairs));
  EXPECT_NE(capture.text().find("The grid 64 x 64 x 64 needs"), std::string::npos) << capture.text();
}

// The pairs shrink to what 1 GiB holds (at least six): a 256^3 P 1 analysis
// stays within 8 GB with the default control.
TEST(MemoryBudget, LargeGridKeepsFewPairsAndFitsEightGigabytes) {
  const MEMSettings settings;
  const int64_t unknowns = 256LL * 256 * 256;
  const int pairs = CorrectionPairsFor(settings, unknowns);
  EXPECT_EQ(pairs, 6);
  EXPECT_LT(GridMemoryBytes(unknowns, 1, pairs), 8e9);
}

// The Python module keeps copies of the result beside the engine's arrays:
// a grid that fits the engine alone is refused once they are counted.
TEST(MemoryBudget, TheCallersCopiesAreCounted) {
  const int grid[3] = {64, 64, 64};
  const int64_t cellVoxels = 64 * 64 * 64;
  const double engineAlone = GridMemoryBytes(cellVoxels, 1, 0);
  const LimitedMemory limit((engineAlone + 28.0 * cellVoxels) / 0.9);
  oska_test::MessageCapture capture;
  EXPECT_TRUE(CheckGridFitsInMemory(grid, 1, 0));
  SetCallerBytesPerCellVoxel(56.0);
  EXPECT_NEAR(GridMemoryBytes(cellVoxels, 1, 0) - engineAlone, 56.0 * cellVoxels, 1.0);
  EXPECT_FALSE(CheckGridFitsInMemory(grid, 1, 0));
  SetCallerBytesPerCellVoxel(0.0);
  EXPECT_TRUE(CheckGridFitsInMemory(grid, 1, 0));
}

}  // namespace
