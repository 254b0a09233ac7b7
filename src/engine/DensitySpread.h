// The standard deviation of the densities over the members of an
// uncertainty estimate, voxel by voxel of the asymmetric unit: gathered
// from the blocks after each member, and put back into the blocks' density
// arrays so that the density file and map writers write it as they write a
// density.
#pragma once

#include <vector>

class MEMEngineState;

class DensitySpread {
public:
  // Room for every voxel of the engine's blocks, allocated once.
  explicit DensitySpread(const MEMEngineState& engine);

  // Adds the densities the blocks hold now as one member.
  void AddMember(MEMEngineState& engine);
  int Members() const { return members_; }
  // Overwrites the blocks' densities (per voxel, as the densities are kept)
  // with their standard deviations; the negative channel's carry its sign,
  // so that the blocks read as a two-channel density.
  void PutSigmasIntoBlocks(MEMEngineState& engine) const;

private:
  struct BlockSpread {
    std::vector<double> meanPlus, m2Plus, meanMinus, m2Minus;
  };
  std::vector<BlockSpread> blocks_;
  int members_ = 0;
};
