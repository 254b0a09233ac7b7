// The silicon example written as a .mem file, as BayMEM files with and
// without centring vectors and named by a ZEBAR preferences file: each runs
// to convergence, and the same structure factors give the same density.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "core/SpaceGroupLoader.h"
#include "dataset/MEMData3D.h"
#include "engine/DataSetBinding.h"
#include "engine/EngineState.h"
#include "lbfgs/LbfgsDriver.h"
#include "run/FileType.h"
#include "run/ProgramDirectory.h"
#include "run/TestMessageCapture.h"
#include "settings/ConditionFile.h"
#include "settings/OutputNames.h"
#include "settings/PreferencesFile.h"
#include "support/TestSupport.h"

namespace {

const std::string kExampleDir = OSKA_SOURCE_DIR "/examples/baymem/";

struct ConvergedRun {
  std::unique_ptr<MEMData3D> data = std::make_unique<MEMData3D>();
  MEMEngineState engine;
  LbfgsOutcome outcome;
  std::string messages;
};

// Settings as the dialogue's defaults for the data file (or as `configure`
// leaves them), then
// Load and L-BFGS until it ends; four threads, so that the voxel blocks of
// two runs are the same.
void RunToEnd(ConvergedRun& run, const std::string& dataFile, const std::function<bool(MEMSettings&)>& configure) {
  const bool tables = oska_test::LoadTablesBesideTheProgram();
  ASSERT_TRUE(tables);
  MEMSettings& settings = run.data->settings_;
  oska_test::MessageCapture capture;
  settings.dataPath_ = kExampleDir + dataFile;
  settings.fileType_ = DetectFileType(settings.dataPath_);
  MakeOutputNames(settings);
  if (configure) {
    ASSERT_TRUE(configure(settings)) << capture.text();
  }
  ASSERT_TRUE(run.data->Load()) << capture.text();
  run.data->threadCount_ = 4;
  ASSERT_TRUE(run.engine.PrepareAnalysis(EngineInputsOf(*run.data), nullptr, nullptr)) << capture.text();
  run.engine.cycle_ = 0;
  run.outcome = RunLbfgs(run.engine);
  run.messages = capture.text();
}

void ExpectConverged(const ConvergedRun& run) {
  const std::string tail = run.messages.substr(run.messages.size() > 2000 ? run.messages.size() - 2000 : 0);
  EXPECT_EQ(run.outcome.status, 1) << tail;
  EXPECT_LT(std::fabs(run.engine.constr_ - 1.0), 0.01) << tail;
  EXPECT_LT(run.engine.cycle_, run.data->settings_.maxCycles_);
}

// Largest relative difference between the voxel densities of two runs.
double LargestRelativeDifference(const MEMEngineState& a, const MEMEngineState& b) {
  EXPECT_EQ(a.threads_.size(), b.threads_.size());
  double largest = 0.0;
  for (size_t t = 0; t < a.threads_.size() && t < b.threads_.size(); ++t) {
    const ThreadData* x = a.threads_[t];
    const ThreadData* y = b.threads_[t];
    EXPECT_EQ(x->voxelCount_, y->voxelCount_);
    for (int i = 0; i < x->voxelCount_ && i < y->voxelCount_; ++i) {
      const double p = x->rhoPlus_.p_[i], q = y->rhoPlus_.p_[i];
      largest = std::fmax(largest, std::fabs(p - q) / std::fmax(std::fabs(p), std::fabs(q)));
    }
  }
  return largest;
}

}  // namespace

TEST(ExampleFormats, BayMEMFilesGiveTheDensityOfTheSameMemFile) {
  ConvergedRun mem;
  // The settings of the BayMEM examples' condition files.
  RunToEnd(mem, "si_isolated.mem", [](MEMSettings& settings) {
    settings.maxCycles_ = 2000;
    return true;
  });
  ASSERT_NO_FATAL_FAILURE(ExpectConverged(mem));
  for (const char* name : {"si_centred.oska", "si_symbol.oska"}) {
    SCOPED_TRACE(name);
    ConvergedRun baymem;
    RunToEnd(baymem, "", [name](MEMSettings& settings) {
      DataSetHeader header;
      return ReadConditionFile(kExampleDir + name, settings, header) && settings.fileType_ == kFileTypeBayMem &&
             settings.maxCycles_ == 2000;
    });
    EXPECT_EQ(baymem.data->cell_.number_, 227);
    EXPECT_EQ(baymem.data->cell_.setting_, 2);
    EXPECT_EQ(baymem.data->totalScattering_[0], mem.data->totalScattering_[0]);
    ExpectConverged(baymem);
    EXPECT_EQ(baymem.engine.cycle_, mem.engine.cycle_);
    const double difference = LargestRelativeDifference(mem.engine, baymem.engine);
    EXPECT_LT(difference, 1e-10);
  }
}

TEST(ExampleFormats, PreferencesFileSetsUpARunThatConverges) {
  ConvergedRun run;
  RunToEnd(run, "si_isolated.mem",
           [](MEMSettings& settings) { return ReadPreferencesFile(kExampleDir + "si_isolated.prf", settings); });
  EXPECT_EQ(run.data->settings_.dataPath_, kExampleDir + "si_isolated.mem");
  EXPECT_EQ(run.data->settings_.weightD_, 0.0);  // ZEBAR's d^0 weights
  ExpectConverged(run);
}
