// The entropy of both channels with its gradient, from the working values.
#include <algorithm>

#include "engine/EngineState.h"

void MEMEngineState::EvaluateEntropy(double* const* g, int mode) {
  const MEMSettings& s = *in_.settings;
  const bool plus = in_.f000Plus != 0.0, minus = in_.f000Minus != 0.0;
  const int negativeBase = plus ? blockCount_ : 0;
  // The gradient is stored, not added: no pass to clear it first.
  auto entropyOfBlock = [&](int t) {
    ThreadData* block = threads_[static_cast<size_t>(t)];
    double entropyP = 0.0, entropyM = 0.0, totalP = 0.0, totalM = 0.0;
    if (plus)
      block->GeneralizedEntropy(true, g[t], entropyP, totalP, s.jsA_, s.jsB_, s.jsC_, EntropyGradient::kStore);
    if (minus)
      block->GeneralizedEntropy(false, g[negativeBase + t], entropyM, totalM, s.jsA_, s.jsB_, s.jsC_,
                                EntropyGradient::kStore);
    double* slot = &partials_[static_cast<size_t>(4 * t)];
    slot[0] = entropyP;
    slot[1] = entropyM;
    slot[2] = totalP;
    slot[3] = totalM;
  };
  if (mode == kEntropyValueMode) {
    // The densities' totals, in the entropy's pass, go straight on to the
    // structure factors.
    ComputeStructureFactors(false, [&](int t, double* cell) {
      entropyOfBlock(t);
      threads_[static_cast<size_t>(t)]->SumChannels(cell);
    });
  } else {
    ForEachBlock([&](int t) {
      entropyOfBlock(t);
      ThreadData* block = threads_[static_cast<size_t>(t)];
      const double* gp = plus ? g[t] : nullptr;
      const double* gm = minus ? g[negativeBase + t] : nullptr;
      double* total = block->rhoTotal_.p_;
      for (int i = 0; i < block->voxelCount_; ++i) total[i] = (plus ? gp[i] : 0.0) + (minus ? gm[i] : 0.0);
    });
  }
  entropyPlus_ = SumPartials(0, 4);
  entropyMinus_ = SumPartials(1, 4);
  calcPlus_ = SumPartials(2, 4);
  calcMinus_ = SumPartials(3, 4);
  EvaluateConstraint(cycle_);
}

void MEMEngineState::EvaluateEntropy(VectorXDMP& g, int mode) {
  const size_t count = std::min(segmentScratch_.size(), static_cast<size_t>(g.SegmentCount()));
  for (size_t k = 0; k < count; ++k) segmentScratch_[k] = g.SegmentData(static_cast<int>(k));
  EvaluateEntropy(segmentScratch_.data(), mode);
}
