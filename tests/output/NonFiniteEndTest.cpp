// A run whose every step turns non-finite (an observed value poisoned after
// the preparation, as a broken data set would) keeps the last accepted,
// finite densities: the density file holds them, and no report carrying
// nan or inf is written.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "OutputRun.h"
#include "output/OutputPaths.h"

using namespace output_test;

namespace {

std::vector<double> Densities(const MEMEngineState& e) {
  std::vector<double> rho;
  for (size_t t = 0; t < e.threads_.size(); ++t)
    for (int i = 0; i < e.threads_[t]->voxelCount_; ++i) rho.push_back(e.threads_[t]->rhoPlus_.p_[i]);
  return rho;
}

struct EndCase {
  const char* name;
  int algorithm;
};

class NonFiniteEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(NonFiniteEnd, KeepsTheLastFiniteDensitiesAndWritesNoReport) {
  RunOptions options;
  static int algorithm = 0;
  algorithm = GetParam().algorithm;
  options.adjust = [](MEMSettings& s) {
    s.algorithm_ = algorithm;
    s.maxCycles_ = 20;
  };
  OutputRun run(engine_test::SmallTwoAtomStructure("P-1"), options);
  ASSERT_TRUE(run.Prepare()) << run.output_;
  MEMEngineState& e = run.engine_;
  const std::vector<double> accepted = Densities(e);
  // The density file of the accepted start, for the comparison below.
  ASSERT_EQ(e.WriteResults(), 0);
  const std::string pgrid = run.data_.settings_.pgridPath_;
  const std::string report = PathStem(pgrid) + ".out";
  const std::string acceptedBytes = ReadBytes(pgrid);
  ASSERT_FALSE(acceptedBytes.empty());
  std::remove(pgrid.c_str());
  std::remove(report.c_str());

  e.refl_.obsA[static_cast<size_t>(e.refl_.FirstIsolated())] = std::nan("");
  e.ComputeStructureFactors(false);
  e.EvaluateConstraint(0);
  e.SpreadConstraintGradient();
  run.Run();

  EXPECT_FALSE(e.ResultsAreFinite());
  const std::vector<double> kept = Densities(e);
  ASSERT_EQ(kept.size(), accepted.size());
  for (size_t k = 0; k < kept.size(); ++k) {
    ASSERT_TRUE(std::isfinite(kept[k])) << k;
    EXPECT_NEAR(kept[k], accepted[k], 1e-12 * std::fabs(accepted[k])) << k;
  }
  EXPECT_EQ(ReadBytes(pgrid), acceptedBytes);
  EXPECT_FALSE(oska_test::FileExists(report));
}

INSTANTIATE_TEST_SUITE_P(Cases, NonFiniteEnd, ::testing::Values(EndCase{"Zspa", 0}, EndCase{"Lbfgs", 1}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace
