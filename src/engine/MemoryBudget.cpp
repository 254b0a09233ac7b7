#include "engine/MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "run/Messages.h"

namespace {

// Per cell voxel: the real grid, its half-complex transform, the voxel
// pointers and the orbit index of the asymmetric-unit walk.
constexpr double kBytesPerCellVoxel = 40.0;
// Per asymmetric-unit voxel: densities, variables, prior, gradients and the
// minimiser's working vectors for two channels.
constexpr double kBytesPerUnitVoxel = 208.0;
// Per correction pair, asymmetric-unit voxel and channel: s and y.
constexpr double kBytesPerPairAndUnknown = 2.0 * sizeof(double);
constexpr int kChannels = 2;
// Head room for the rest of the process (reflections, tables, libraries).
constexpr double kUsableFraction = 0.9;
constexpr double kGigabyte = 1e9;

double ownLimit = 0.0;
double callerBytesPerCellVoxel = 0.0;

}  // namespace

void LimitAvailableMemory(double bytes) { ownLimit = bytes > 0.0 ? bytes : 0.0; }

void SetCallerBytesPerCellVoxel(double bytes) { callerBytesPerCellVoxel = bytes > 0.0 ? bytes : 0.0; }

double AvailableMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  double available = pages > 0 && pageSize > 0 ? static_cast<double>(pages) * pageSize : 0.0;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const double cap = static_cast<double>(limit.rlim_cur);
    available = available > 0.0 ? std::min(available, cap) : cap;
  }
  if (ownLimit > 0.0) available = available > 0.0 ? std::min(available, ownLimit) : ownLimit;
  return available;
}

double GridMemoryBytes(int64_t cellVoxels, int operatorCount, int correctionPairs, int channels) {
  const double cell = static_cast<double>(cellVoxels), unit = cell / std::max(1, operatorCount);
  return cell * (kBytesPerCellVoxel + callerBytesPerCellVoxel) + unit * kBytesPerUnitVoxel +
         unit * std::clamp(channels, 1, kChannels) * std::max(0, correctionPairs) * kBytesPerPairAndUnknown;
}

bool CheckGridFitsInMemory(const int grid[3], int operatorCount, int correctionPairs) {
  const int64_t voxels = static_cast<int64_t>(grid[0]) * grid[1] * grid[2];
  const double needed = GridMemoryBytes(voxels, operatorCount, correctionPairs);
  const double available = AvailableMemoryBytes();
  // Unknown memory (no answer from the system) is no reason to refuse.
  if (available <= 0.0 || needed <= kUsableFraction * available) return true;
  PrintError("The grid %d x %d x %d needs %.3g GB of memory; this machine allows %.3g GB.\n", grid[0], grid[1],
             grid[2], needed / kGigabyte, available / kGigabyte);
  return false;
}
