// The binary 3D densities file (.pgrid): the densities of the asymmetric
// unit with the grid, the cell and the grid symmetry, written after every
// analysis and read back as the start (restart) or the prior of a later run
// on the same grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MEMData;
class MEMEngineState;

// Bytes of the fixed header before the optional symmetry block.
constexpr std::int64_t kDensityHeaderBytes = 152;

// Record index of voxel (x, y, z): counts over a grid one point larger in
// each direction.
inline std::int64_t DensityVoxelIndex(int x, int y, int z, const int n[3]) {
  return x + static_cast<std::int64_t>(n[0] + 1) * y + static_cast<std::int64_t>(n[0] + 1) * (n[1] + 1) * z;
}

// Values per voxel record of a run: the positive channel always, the
// negative one when its total is not zero. A run with only a negative
// channel thus writes (0, value) pairs and says which channel it holds.
int DensityValuesPerVoxel(double f000Minus);

// Writes pgridPath_; 0 on success, 1 (after "Failed to write %s") when the
// file cannot be created.
int WriteDensityFile(const MEMData& data, const MEMEngineState& engine);

// What a density file holds: the run's densities or its prior densities.
enum class DensitySource { kDensities, kPriors };
// The same layout for either source to any path.
int WriteDensityRecords(const std::string& path, const MEMData& data, const MEMEngineState& engine,
                        DensitySource source);
// The priors, as a prior file that a later run can read.
int WritePriorDensityFile(const std::string& path, const MEMData& data, const MEMEngineState& engine);

// Results of the two readers.
constexpr int kDensityRead = 0;
constexpr int kDensitySetAside = 1;  // reported; the run goes on without the file
constexpr int kDensityUnusable = 2;  // reported; the run must stop

// Read the restart file (pgridPath_) into the densities, or the prior file
// into the priors. A file that cannot be used is reported, Enter is awaited,
// the setting (restart_ / usePrior_) is switched off and the densities stay
// as they were; the result is then kDensitySetAside, otherwise kDensityRead.
// On success the file's cell parameters replace the run's. A restart file
// that exists but cannot be read (cut, damaged, not a regular file) gives
// kDensityUnusable instead: the progress it holds must not be lost to a
// flat start.
int ReadRestartDensities(MEMData& data, MEMEngineState& engine);
int ReadPriorDensities(MEMData& data, MEMEngineState& engine);

// Voxel contents (asymmetric-unit order) become the priors, as a prior file's
// values do: `first` the positive channel, `second` the negative one (an
// empty list leaves that channel's prior as it is); without a restart the
// run then starts from them.
void UsePriorContents(MEMData& data, MEMEngineState& engine, const std::vector<float>& first,
                      const std::vector<float>& second);
