// One data set in two formats: the structure factors of zno.mem and the same
// values as a CIF reflection file (LIST 3, phases from A and B) must give the
// same records and, after the default L-BFGS run, the same density.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "DataSetTestSupport.h"
#include "engine/DataSetBinding.h"
#include "lbfgs/LbfgsDriver.h"
#include "settings/ConditionFile.h"

using namespace oska_test;

namespace {

// resolution: the voxel spacing for a file without a grid (0: the default).
std::unique_ptr<MEMData3D> LoadExample(const std::string& condition, std::string& messages,
                                       double resolution = 0.0) {
  UseProgramTables();
  auto data = std::make_unique<MEMData3D>();
  DataSetHeader header;
  MessageCapture capture;
  const bool read =
      ReadConditionFile(std::string(OSKA_SOURCE_DIR "/examples/") + condition, data->settings_, header);
  if (resolution > 0.0) data->settings_.resolution_ = resolution;
  if (read) data->ApplyHeader(header);
  const bool loaded = read && data->Load();
  messages = capture.text();
  return loaded ? std::move(data) : nullptr;
}

}  // namespace

TEST(SameDataTwoFormats, MemAndFcfList3GiveTheSameDensity) {
  std::string memMessages, fcfMessages;
  auto mem = LoadExample("zno/zno.oska", memMessages);
  // zno.mem carries the 30 x 30 x 52 grid of a 0.1 A spacing; the .fcf file
  // has no grid and takes the same spacing.
  auto fcf = LoadExample("zno_fcf/zno_list3.oska", fcfMessages, 0.1);
  ASSERT_TRUE(mem != nullptr) << memMessages;
  ASSERT_TRUE(fcf != nullptr) << fcfMessages;
  ASSERT_EQ(fcf->reflections_.size(), mem->reflections_.size());
  EXPECT_EQ(fcf->isolatedCount_, mem->isolatedCount_);
  EXPECT_EQ(fcf->unobservedCount_, mem->unobservedCount_);
  EXPECT_EQ(fcf->totalScattering_[0], mem->totalScattering_[0]);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(fcf->gridSize_[k], mem->gridSize_[k]);
  for (size_t i = 0; i < mem->reflections_.size(); ++i) {
    const StructureFactorOSKA& a = *mem->Reflection(i);
    const StructureFactorOSKA& b = *fcf->Reflection(i);
    ASSERT_EQ(OwnIndices(*fcf, i), OwnIndices(*mem, i));
    EXPECT_EQ(b.fObs_[0], a.fObs_[0]);
    EXPECT_EQ(b.fObs_[1], a.fObs_[1]);
    EXPECT_EQ(b.invSigma_, a.invSigma_);
  }

  MEMEngineState engines[2];
  MEMData3D* sets[2] = {mem.get(), fcf.get()};
  for (int s = 0; s < 2; ++s) {
    sets[s]->threadCount_ = 4;
    MessageCapture capture;
    ASSERT_TRUE(engines[s].PrepareAnalysis(EngineInputsOf(*sets[s]), nullptr, nullptr)) << capture.text();
    engines[s].cycle_ = 0;
    EXPECT_EQ(RunLbfgs(engines[s]).status, 1) << capture.text();
  }
  ASSERT_EQ(engines[0].threads_.size(), engines[1].threads_.size());
  double worst = 0.0;
  for (size_t t = 0; t < engines[0].threads_.size(); ++t) {
    const ThreadData& a = *engines[0].threads_[t];
    const ThreadData& b = *engines[1].threads_[t];
    ASSERT_EQ(a.voxelCount_, b.voxelCount_);
    for (int i = 0; i < a.voxelCount_; ++i) {
      worst = std::max(worst, std::fabs(b.rhoPlus_.p_[i] - a.rhoPlus_.p_[i]) / std::fabs(a.rhoPlus_.p_[i]));
    }
  }
  EXPECT_LT(worst, 1e-10);
}
