// A prepared engine on a test data set, with its console output captured.
#pragma once

#include <memory>
#include <string>

#include "EngineTestData.h"
#include "engine/EngineState.h"
#include "run/TestMessageCapture.h"

namespace engine_test {

struct PreparedEngine {
  MEMSettings settings;
  std::unique_ptr<MEMEngineState> engine = std::make_unique<MEMEngineState>();
  std::string output;
  bool prepared = false;

  // path: a TransformPath; the transform library, pruning and the x pass
  // are the engine's defaults unless given.
  PreparedEngine(const DataSetRecipe& recipe, int path, int threads, void (*adjust)(MEMSettings&) = nullptr,
                 const TransformLibrary* library = nullptr, const bool* prune = nullptr,
                 const RowPass* rowPass = nullptr) {
    DefaultSettings(settings);
    if (adjust != nullptr) adjust(settings);
    engine->pathOverride_ = path;
    if (library != nullptr) engine->transformLibrary_ = *library;
    if (prune != nullptr) engine->pruneTransforms_ = *prune;
    if (rowPass != nullptr) engine->rowPass_ = *rowPass;
    oska_test::MessageCapture capture;
    prepared = engine->PrepareAnalysis(MakeInputs(recipe, &settings, threads), nullptr, nullptr);
    output = capture.text();
  }
  MEMEngineState& operator*() { return *engine; }
  MEMEngineState* operator->() { return engine.get(); }

  // Index of block and voxel of asymmetric-unit voxel k.
  void Locate(int k, ThreadData*& block, int& i) {
    for (size_t t = 0; t < engine->threads_.size(); ++t) {
      ThreadData* b = engine->threads_[t];
      if (k >= b->firstVoxel_ && k < b->firstVoxel_ + b->voxelCount_) {
        block = b;
        i = k - b->firstVoxel_;
        return;
      }
    }
    block = nullptr;
    i = -1;
  }

  // Sets every voxel density from f(asymmetric-unit index) (positive channel).
  template <class F>
  void SetDensity(F f) {
    for (size_t t = 0; t < engine->threads_.size(); ++t) {
      ThreadData* b = engine->threads_[t];
      for (int i = 0; i < b->voxelCount_; ++i) {
        b->rhoPlus_.p_[i] = f(b->firstVoxel_ + i);
        b->varPlus_.p_[i] = b->rhoPlus_.p_[i];
      }
    }
  }
};

}  // namespace engine_test
