// The density of one channel over the whole unit cell, expanded from the
// asymmetric unit by the grid symmetry: what the map files hold.
#pragma once

#include <array>
#include <string>
#include <vector>

class MEMData;
class MEMEngineState;

enum class DensityChannel { kPositive, kNegative };

struct CellDensity {
  int grid[3] = {0, 0, 0};
  float cell[6] = {1, 1, 1, 90, 90, 90};  // as in the .pgrid header
  int groupNumber = 1;
  // The working operators (16 column-major doubles each), as in the .pgrid.
  std::vector<std::array<double, 16>> operators;
  // Content per cubic angstrom, x fastest, then y, then z; every voxel holds
  // the float the .pgrid holds for its orbit.
  std::vector<float> values;

  size_t Index(int x, int y, int z) const {
    return static_cast<size_t>(x) +
           static_cast<size_t>(grid[0]) * (static_cast<size_t>(y) + static_cast<size_t>(grid[1]) * z);
  }
};

// Whether the run has the channel (its total is not zero).
bool HasChannel(const MEMEngineState& engine, DensityChannel channel);

// The channel's densities over the cell.
CellDensity ExpandToCell(const MEMData& data, const MEMEngineState& engine, DensityChannel channel);

// The same values in double precision, x fastest (for callers that keep
// more than the file's float).
void ExpandToCellValues(const MEMData& data, const MEMEngineState& engine, DensityChannel channel,
                        std::vector<double>& values);
