/*
 * Accumulates, voxel by voxel, a running mean and sum of squared deviations (Welford's method) for
 * each channel of each block. The arrays are sized once from the blocks' voxel counts. Call
 * AddMember after each member's densities are in the blocks, then PutSigmasIntoBlocks last, since
 * it overwrites those densities. Block t here pairs with engine.threads_[t], so the block layout
 * must not change between construction and use.
 */
#include "engine/DensitySpread.h"

#include <cmath>

#include "engine/EngineState.h"

namespace {

// Welford's update of voxels 0 .. count-1.
void AddValues(const double* values, int count, int members, double* mean, double* m2) {
  // members already counts the new value, so the first member gives mean = value and adds delta *
  // 0 = 0 to m2.
  const double n = static_cast<double>(members);
#pragma omp simd
  for (int i = 0; i < count; ++i) {
    const double delta = values[i] - mean[i];
    mean[i] += delta / n;
    m2[i] += delta * (values[i] - mean[i]);
  }
}

void PutSigmas(const double* m2, int count, int members, double sign, double* out) {
  // Sample deviation with divisor members - 1: values 1 and 3 give mean 2, m2 = (3 - 1)(3 - 2) =
  // 2, sigma sqrt(2). A single member gives sigma 0; fmax keeps a rounding-negative m2 out of
  // sqrt.
  const double scale = members > 1 ? 1.0 / (members - 1) : 0.0;
  for (int i = 0; i < count; ++i) out[i] = sign * std::sqrt(std::fmax(m2[i], 0.0) * scale);
}

}  // namespace

DensitySpread::DensitySpread(const MEMEngineState& engine) : blocks_(engine.threads_.size()) {
  for (size_t t = 0; t < blocks_.size(); ++t) {
    const size_t count = static_cast<size_t>(engine.threads_[t]->voxelCount_);
    BlockSpread& b = blocks_[t];
    b.meanPlus.assign(count, 0.0);
    b.m2Plus.assign(count, 0.0);
    b.meanMinus.assign(count, 0.0);
    b.m2Minus.assign(count, 0.0);
  }
}

void DensitySpread::AddMember(MEMEngineState& engine) {
  // Incremented before the update so that AddValues divides by the count including this member.
  ++members_;
  engine.ForEachBlock([&](int t) {
    const ThreadData* block = engine.threads_[static_cast<size_t>(t)];
    BlockSpread& b = blocks_[static_cast<size_t>(t)];
    AddValues(block->rhoPlus_.p_, block->voxelCount_, members_, b.meanPlus.data(), b.m2Plus.data());
    AddValues(block->rhoMinus_.p_, block->voxelCount_, members_, b.meanMinus.data(), b.m2Minus.data());
  });
}

void DensitySpread::PutSigmasIntoBlocks(MEMEngineState& engine) const {
  engine.ForEachBlock([&](int t) {
    ThreadData* block = engine.threads_[static_cast<size_t>(t)];
    const BlockSpread& b = blocks_[static_cast<size_t>(t)];
    PutSigmas(b.m2Plus.data(), block->voxelCount_, members_, 1.0, block->rhoPlus_.p_);
    // The negative sign makes the minus channel's deviations non-positive, like its densities.
    PutSigmas(b.m2Minus.data(), block->voxelCount_, members_, -1.0, block->rhoMinus_.p_);
  });
}
