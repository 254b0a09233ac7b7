// What a run may allocate: the machine's physical memory and the process's
// address-space limit, whichever is smaller; and what a grid will need.
#pragma once

#include <cstdint>

// Bytes the process can use without swapping or hitting its limit, or the
// limit set below when that is smaller.
double AvailableMemoryBytes();

// Lowers what AvailableMemoryBytes allows (0: no limit of its own); for a
// process that must keep each data set small, such as a fuzz target.
void LimitAvailableMemory(double bytes);

// Bytes per cell voxel that the caller keeps beside the engine's own (the
// Python module's copies of the result and its analysis): counted by
// GridMemoryBytes, so that a grid is refused before the run, not after it.
void SetCallerBytesPerCellVoxel(double bytes);

// Bytes the engine (and the caller, above) allocates for a grid of `cellVoxels` voxels whose
// asymmetric unit holds about cellVoxels / operatorCount of them, with
// `correctionPairs` pairs of the L-BFGS minimiser per unknown (0 for ZSPA)
// and density channel (two unless the data are known to have one).
double GridMemoryBytes(int64_t cellVoxels, int operatorCount, int correctionPairs, int channels = 2);

// False, after a message naming the sizes, when the grid cannot fit.
bool CheckGridFitsInMemory(const int grid[3], int operatorCount, int correctionPairs);
