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
    double* gp = plus ? g[t] : nullptr;
    double* gm = minus ? g[negativeBase + t] : nullptr;
    // Slots: entropy +, entropy -, total +, total -.
    ForEachTileOfBlock(t, [&](int first, int last, double* sums) {
      if (plus)
        block->GeneralizedEntropy(true, gp, first, last, sums[0], sums[2], s.jsA_, s.jsB_, s.jsC_,
                                  EntropyGradient::kStore);
      if (minus)
        block->GeneralizedEntropy(false, gm, first, last, sums[1], sums[3], s.jsA_, s.jsB_, s.jsC_,
                                  EntropyGradient::kStore);
    });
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
  entropyPlus_ = SumVoxelTiles(0);
  entropyMinus_ = SumVoxelTiles(1);
  calcPlus_ = SumVoxelTiles(2);
  calcMinus_ = SumVoxelTiles(3);
  EvaluateConstraint(cycle_);
}

void MEMEngineState::EvaluateEntropy(VectorXDMP& g, int mode) {
  const size_t count = std::min(segmentScratch_.size(), static_cast<size_t>(g.SegmentCount()));
  for (size_t k = 0; k < count; ++k) segmentScratch_[k] = g.SegmentData(static_cast<int>(k));
  EvaluateEntropy(segmentScratch_.data(), mode);
}
