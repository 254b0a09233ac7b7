#include "output/CellDensity.h"

#include "dataset/MEMData.h"
#include "engine/EngineState.h"
#include "engine/GridSymmetry.h"

bool HasChannel(const MEMEngineState& engine, DensityChannel channel) {
  return (channel == DensityChannel::kPositive ? engine.in_.f000Plus : engine.in_.f000Minus) != 0.0;
}

CellDensity ExpandToCell(const MEMData& data, const MEMEngineState& engine, DensityChannel channel) {
  CellDensity map;
  for (int k = 0; k < 3; ++k) map.grid[k] = data.gridSize_[k];
  for (int k = 0; k < 6; ++k) map.cell[k] = data.cell_.cell_[k];
  map.groupNumber = engine.in_.groupNumber;
  map.operators = engine.in_.operators;
  map.values.assign(static_cast<size_t>(map.grid[0]) * map.grid[1] * map.grid[2], 0.0f);

  // Every member of a voxel's orbit carries the voxel's density.
  const std::vector<IntegerOperation> operations = BuildIntegerOperations(engine.in_.operators, map.grid);
  const double volume = data.voxelVolume_;
  for (size_t t = 0; t < engine.threads_.size(); ++t) {
    const ThreadData* block = engine.threads_[t];
    const double* rho = channel == DensityChannel::kPositive ? block->rhoPlus_.p_ : block->rhoMinus_.p_;
    for (int i = 0; i < block->voxelCount_; ++i) {
      const int* xyz = &block->coords_[3 * static_cast<size_t>(i)];
      const float value = static_cast<float>(rho[i] / volume);
      for (const IntegerOperation& op : operations) {
        int image[3];
        MapVoxel(op, map.grid, xyz[0], xyz[1], xyz[2], image);
        map.values[map.Index(image[0], image[1], image[2])] = value;
      }
    }
  }
  return map;
}
