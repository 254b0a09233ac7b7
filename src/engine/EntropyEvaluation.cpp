// The entropy of both channels with its gradient, from the working values.
#include <algorithm>

#include "engine/EngineState.h"

void MEMEngineState::EvaluateEntropy(double* const* g, int mode) {
  const MEMSettings& s = *in_.settings;
  const bool plus = in_.f000Plus != 0.0, minus = in_.f000Minus != 0.0;
  const int negativeBase = plus ? blockCount_ : 0;
  ForEachBlock([&](int t) {
    ThreadData* block = threads_[static_cast<size_t>(t)];
    const int n = block->voxelCount_;
    double entropyP = 0.0, entropyM = 0.0, totalP = 0.0, totalM = 0.0;
    double* gp = plus ? g[t] : nullptr;
    double* gm = minus ? g[negativeBase + t] : nullptr;
    if (plus) {
      for (int i = 0; i < n; ++i) gp[i] = 0.0;
      block->GeneralizedEntropy(true, gp, entropyP, totalP, s.jsA_, s.jsB_, s.jsC_);
    }
    if (minus) {
      for (int i = 0; i < n; ++i) gm[i] = 0.0;
      block->GeneralizedEntropy(false, gm, entropyM, totalM, s.jsA_, s.jsB_, s.jsC_);
    }
    if (mode == kEntropyValueMode) {
      block->SumChannels();
    } else {
      double* total = block->rhoTotal_.p_;
      for (int i = 0; i < n; ++i) total[i] = (plus ? gp[i] : 0.0) + (minus ? gm[i] : 0.0);
    }
    double* slot = &partials_[static_cast<size_t>(4 * t)];
    slot[0] = entropyP;
    slot[1] = entropyM;
    slot[2] = totalP;
    slot[3] = totalM;
  });
  entropyPlus_ = SumPartials(0, 4);
  entropyMinus_ = SumPartials(1, 4);
  calcPlus_ = SumPartials(2, 4);
  calcMinus_ = SumPartials(3, 4);
  if (mode == kEntropyValueMode) ComputeStructureFactors(false);
  EvaluateConstraint(cycle_);
}

void MEMEngineState::EvaluateEntropy(VectorXDMP& g, int mode) {
  const size_t count = std::min(segmentScratch_.size(), static_cast<size_t>(g.SegmentCount()));
  for (size_t k = 0; k < count; ++k) segmentScratch_[k] = g.SegmentData(static_cast<int>(k));
  EvaluateEntropy(segmentScratch_.data(), mode);
}
