/*
 * Builds the whole-cell grid of one density channel from the voxels held by each engine thread
 * block. Each voxel's content is divided by the voxel volume and written to the grid point of each
 * of its images under the run's integer operations. The float version also carries the cell, grid
 * and symmetry for the map writers, while the double version fills values only.
 */
#include "output/CellDensity.h"

#include "dataset/MEMData.h"
#include "engine/EngineState.h"
#include "engine/GridSymmetry.h"

bool HasChannel(const MEMEngineState& engine, DensityChannel channel) {
  // A channel counts as present when its total in the engine input is not exactly zero.
  return (channel == DensityChannel::kPositive ? engine.in_.f000Plus : engine.in_.f000Minus) != 0.0;
}

namespace {

// Every member of a voxel's orbit carries the voxel's density (per A^3).
template <typename Value>
void FillCell(const MEMData& data, const MEMEngineState& engine, DensityChannel channel, const int* grid,
              std::vector<Value>& values) {
  // Starts from zeros, so grid points that no image reaches stay zero.
  values.assign(static_cast<size_t>(grid[0]) * grid[1] * grid[2], Value(0));
  const std::vector<IntegerOperation> operations = BuildIntegerOperations(engine.in_.operators, grid);
  const double volume = data.voxelVolume_;
  for (size_t t = 0; t < engine.threads_.size(); ++t) {
    const ThreadData* block = engine.threads_[t];
    const double* rho = channel == DensityChannel::kPositive ? block->rhoPlus_.p_ : block->rhoMinus_.p_;
    for (int i = 0; i < block->voxelCount_; ++i) {
      const int* xyz = &block->coords_[3 * static_cast<size_t>(i)];
      // The division is done in double and cast once, so the float map rounds each value only
      // once.
      const auto value = static_cast<Value>(rho[i] / volume);
      for (const IntegerOperation& op : operations) {
        int image[3];
        MapVoxel(op, grid, xyz[0], xyz[1], xyz[2], image);
        // x runs fastest, the same layout CellDensity::Index computes.
        values[static_cast<size_t>(image[0]) +
               static_cast<size_t>(grid[0]) *
                   (static_cast<size_t>(image[1]) + static_cast<size_t>(grid[1]) * image[2])] = value;
      }
    }
  }
}

}  // namespace

CellDensity ExpandToCell(const MEMData& data, const MEMEngineState& engine, DensityChannel channel) {
  CellDensity map;
  for (int k = 0; k < 3; ++k) map.grid[k] = data.gridSize_[k];
  for (int k = 0; k < 6; ++k) map.cell[k] = data.cell_.cell_[k];
  map.groupNumber = engine.in_.groupNumber;
  map.operators = engine.in_.operators;
  FillCell(data, engine, channel, map.grid, map.values);
  return map;
}

void ExpandToCellValues(const MEMData& data, const MEMEngineState& engine, DensityChannel channel,
                        std::vector<double>& values) {
  FillCell(data, engine, channel, data.gridSize_, values);
}
