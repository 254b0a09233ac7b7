// Shared steps of the fuzz targets: the input bytes become a file in a
// scratch folder (the readers take paths), and a data set that passes its
// reader is analysed for a few cycles on a small grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dataset/MEMData3D.h"

namespace oska_fuzz {

// Largest grid and reflection list a fuzz input may analyse: bigger data
// sets are only read, so that one input stays at a few milliseconds and a
// campaign reaches millions of inputs.
constexpr long kMaxFuzzVoxels = 12L * 12L * 12L;
constexpr int kMaxFuzzReflections = 400;
// The cycle limit of an analysis: the start counts as cycle 1, so this is
// one cycle of the iteration.
constexpr int kFuzzCycles = 2;
constexpr double kFuzzResolution = 0.5;  // angstrom
// The memory a data set may plan for: a grid line or cell asking for more is
// refused at reading, before the grid's reflections are generated (seconds
// an input for a million voxels under the sanitizers). About 40,000 voxels in
// P 1, more in groups with more operators.
constexpr double kFuzzMemoryBytes = 20e6;

// Formatting the result files costs more than the short analysis before
// them: every kWriteEvery-th analysis writes them (into the scratch folder),
// so the writers still see the values of a long campaign.
constexpr long kWriteEvery = 8;

// The data set of one fuzz input.
class FuzzDataSet : public MEMData3D {
public:
  int WriteResults() override;
};

// Once per process: program directory and tables, silent message channels,
// the scratch folder.
void Initialize(const char* programPath);

// Resets what a run keeps process-wide: each load of the element table
// appends, as a process of its own would start with an empty one.
void BeginInput();

// The scratch folder, with a trailing "/".
const std::string& ScratchDirectory();

// Copies a file into the scratch folder under `name`; returns the new path.
std::string CopyToScratch(const std::string& from, const std::string& name);

// Writes the bytes to ScratchDirectory() + name and returns that path.
std::string WriteInput(const std::uint8_t* bytes, std::size_t size, const std::string& name);

// Loads the data set the settings name; false when the reader refused it.
bool LoadDataSet(MEMData3D& data);

// Prepares and runs a short analysis when the data set is small enough and
// its values (with `extraKey`: a density file's bytes, read only during
// preparation) have not been analysed before in this process.
void AnalyseBriefly(MEMData3D& data, std::uint64_t extraKey = 0);

// A fingerprint of the bytes, for `extraKey`.
std::uint64_t FingerprintOf(const std::uint8_t* bytes, std::size_t size);

// A reference data set (silicon on an 8^3 grid) copied into the scratch
// folder as "base.mem"; for the targets that fuzz settings or densities.
std::string BaseDataPath();

// Points the settings at `path` of type `fileType` and derives the names of
// the result files beside it.
void UseDataFile(MEMData3D& data, const std::string& path, int fileType);

}  // namespace oska_fuzz
