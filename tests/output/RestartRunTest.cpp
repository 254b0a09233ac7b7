// End to end: the density file written when an analysis closes holds the
// whole content of the cell, and a second run restarted from it begins
// where the first one stopped.
#include <gtest/gtest.h>

#include <cmath>

#include "OutputRun.h"
#include "output/DensityFile.h"
#include "run/TestMessageCapture.h"
#include "support/TestSupport.h"

using namespace output_test;
using engine_test::DataSetRecipe;

namespace {

DataSetRecipe SmallStructure() {
  DataSetRecipe recipe;
  recipe.group = "P-1";
  const double cell[6] = {5.5, 6.0, 6.5, 90, 97, 90};
  for (int k = 0; k < 6; ++k) recipe.cell[k] = cell[k];
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 16;
  recipe.atoms = {{0.15, 0.20, 0.30, 8, 1.0}, {0.40, 0.10, 0.05, 6, 1.2}};
  recipe.maxIndex = 4;
  recipe.groupsOfTwo = 2;
  recipe.unobserved = 2;
  return recipe;
}

TEST(RestartRun, TheWrittenDensitiesSumToTheCellContentAndARestartContinuesFromThem) {
  EmptyStandardInput();
  RunOptions options;
  options.groupNumber = 2;
  options.adjust = [](MEMSettings& s) { s.maxCycles_ = 150; };
  OutputRun first(SmallStructure(), options);
  ASSERT_TRUE(first.Prepare());
  first.Run();
  ASSERT_EQ(first.engine_.lastWriteFailures_, 0) << first.output_;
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

  // The second run reads the file while it is prepared: its cycle 0 is where
  // the first run stopped, and its report says so.
  OutputRun second(SmallStructure(), options);
  second.data_.settings_.pgridPath_ = first.data_.settings_.pgridPath_;
  second.data_.settings_.restart_ = 1;
  ASSERT_TRUE(second.Prepare());
  EXPECT_EQ(second.data_.settings_.restart_, 1) << second.output_;
  EXPECT_NEAR(second.engine_.initialConstr_, stoppedAt, 1e-5 * stoppedAt);
  second.Run();
  const std::string report = oska_test::ReadTextFile(second.data_.settings_.outPath_);
  EXPECT_NE(report.find("Calculation was restarted from densities recorded in a file.\n"), std::string::npos);
}

TEST(RestartRun, ASummaryAfterReadingShowsTheCellOfTheFile) {
  EmptyStandardInput();
  DataSetRecipe recipe = SmallStructure();
  recipe.maxIndex = 2;
  OutputRun first(recipe, {});
  ASSERT_TRUE(first.Prepare());
  ASSERT_EQ(WriteDensityFile(first.data_, first.engine_), 0);
  recipe.cell[2] = 6.75;
  OutputRun second(recipe, {});
  second.data_.settings_.pgridPath_ = first.data_.settings_.pgridPath_;
  second.data_.settings_.restart_ = 1;
  ASSERT_TRUE(second.Prepare());
  EXPECT_NE(second.output_.find("         a =   5.50000     b =   6.00000      c =   6.50000\n"), std::string::npos)
      << second.output_;
  EXPECT_FLOAT_EQ(second.data_.cell_.cell_[2], 6.5f);
}

}  // namespace
