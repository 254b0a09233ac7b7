// End to end: the density file written when an analysis closes holds the
// whole content of the cell, and a second run restarted from it begins
// where the first one stopped.
#include <gtest/gtest.h>

#include <cmath>

#include "OutputRun.h"
#include "output/DensityFile.h"
#include "run/TestMessageCapture.h"

using namespace output_test;
using engine_test::DataSetSpec;

namespace {

DataSetSpec SmallStructure() {
  DataSetSpec spec;
  spec.group = "P-1";
  const double cell[6] = {5.5, 6.0, 6.5, 90, 97, 90};
  for (int k = 0; k < 6; ++k) spec.cell[k] = cell[k];
  spec.grid[0] = spec.grid[1] = spec.grid[2] = 16;
  spec.atoms = {{0.15, 0.20, 0.30, 8, 1.0}, {0.40, 0.10, 0.05, 6, 1.2}};
  spec.maxIndex = 4;
  spec.groupsOfTwo = 2;
  spec.unobserved = 2;
  return spec;
}

TEST(RestartRun, TheWrittenDensitiesSumToTheCellContentAndARestartContinuesFromThem) {
  EmptyStandardInput();
  RunOptions options;
  options.groupNumber = 2;
  options.adjust = [](MEMSettings& s) { s.maxCycles_ = 150; };
  OutputRun first(SmallStructure(), options);
  ASSERT_TRUE(first.Prepare());
  first.Run();
  ASSERT_EQ(first.engine_.failures_, 0) << first.output_;
  const double stoppedAt = first.engine_.constr_;
  // Stopped before convergence, and away from the flat start.
  ASSERT_GT(stoppedAt, 1.5);
  ASSERT_GT(std::fabs(stoppedAt - first.engine_.initialConstr_), 0.1 * stoppedAt);

  // Content per cubic angstrom times the voxel volume, over every orbit.
  const std::string bytes = ReadBytes(first.data_.settings_.pgridPath_);
  const int nsym = WordAt(bytes, 152);
  const size_t records = 152 + 48 * static_cast<size_t>(nsym) + 24;
  double total = 0.0;
  size_t k = 0;
  for (size_t t = 0; t < first.engine_.threads_.size(); ++t) {
    const ThreadData* b = first.engine_.threads_[t];
    for (int i = 0; i < b->voxelCount_; ++i, ++k)
      total += b->multiplicity_[static_cast<size_t>(i)] * FloatAt(bytes, records + 8 * k + 4);
  }
  EXPECT_NEAR(total * first.data_.voxelVolume_, first.engine_.in_.f000Plus, 1e-4 * first.engine_.in_.f000Plus);

  // The second run reads the file into its fresh blocks and evaluates.
  OutputRun second(SmallStructure(), options);
  second.data_.settings_.pgridPath_ = first.data_.settings_.pgridPath_;
  second.data_.settings_.restart_ = 1;
  ASSERT_TRUE(second.Prepare());
  ASSERT_EQ(second.engine_.constr_, first.engine_.initialConstr_);
  oska_test::MessageCapture capture;
  ASSERT_EQ(ReadRestartDensities(second.data_, second.engine_), 0) << capture.text();
  second.engine_.ComputeStructureFactors(false);
  second.engine_.EvaluateConstraint(0);
  EXPECT_NEAR(second.engine_.constr_, stoppedAt, 1e-5 * stoppedAt);
}

}  // namespace
