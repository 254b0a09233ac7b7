#include "dataset/DefaultGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ReflectionSymmetry.h"
#include "core/UnitCell.h"
#include "dataset/MEMData.h"
#include "engine/MemoryBudget.h"
#include "lbfgs/LambdaControl.h"

namespace {

// Per reflection record of the list and the engine's arrays of it: the
// record with its equivalents and phases, the structure-factor columns and
// the transform's coefficient map (measured on intensity data, where the
// grid's own reflections dominate).
constexpr double kBytesPerReflection = 400.0;
constexpr double kGigabyte = 1e9;

double SmallestIn(const UnitCell& cell, const VectorBase& records, double smallest) {
  for (size_t i = 0; i < records.size(); ++i) {
    const StructureFactor& record = *static_cast<const StructureFactor*>(records[i]);
    if (record.indices_.size() < 3) continue;
    const double h[3] = {static_cast<double>(record.indices_[0]), static_cast<double>(record.indices_[1]),
                         static_cast<double>(record.indices_[2])};
    const double invD = InverseD(cell.reciprocalBasis_, h, 3);
    if (invD > 0.0 && std::isfinite(invD)) smallest = std::min(smallest, 1.0 / invD);
  }
  return smallest;
}

// The radices the transform libraries (pocketfft, FFTW) have kernels for.
bool HasOnlySmallPrimes(long n) {
  for (long p : {2L, 3L, 5L, 7L, 11L})
    while (n % p == 0) n /= p;
  return n == 1;
}

// The smallest multiple of `base` not below `n` whose cofactor has prime
// factors up to 11 only.
int NextFriendlyMultiple(int n, int base) {
  if (base < 1) return n;
  long candidate = (static_cast<long>(n) + base - 1) / base * base;
  // Within a factor 2 there is always a power of 2 times base, and
  // base itself may hold a larger prime: only the cofactor is free.
  for (; candidate < 2L * n + base; candidate += base)
    if (HasOnlySmallPrimes(candidate / base)) break;
  return static_cast<int>(candidate);
}

}  // namespace

double SmallestDSpacing(const UnitCell& cell, const VectorBase& records, const VectorBase* more) {
  double smallest = SmallestIn(cell, records, INFINITY);
  if (more != nullptr) smallest = SmallestIn(cell, *more, smallest);
  return std::isfinite(smallest) ? smallest : 0.0;
}

double DefaultVoxelSpacing(double dMin) {
  if (!(dMin > 0.0) || !std::isfinite(dMin)) return kFallbackVoxel;
  return std::clamp(dMin / kVoxelsPerDmin, kMinDefaultVoxel, kMaxDefaultVoxel);
}

void FftFriendlyDivisions(const UnitCell& cell, double spacing, int divisions[3]) {
  int base[3];
  cell.GridDivisions(base, 1e10);
  cell.GridDivisions(divisions, spacing);
  // Coupled axes have equal divisions and equal bases: they stay equal.
  for (int k = 0; k < 3; ++k) divisions[k] = NextFriendlyMultiple(divisions[k], base[k]);
}

void DescribeGridChoice(const MEMData& data, char* text, int size) {
  const int* n = data.gridSize_;
  double voxel = 0.0;
  for (int k = 0; k < 3; ++k) voxel = std::max(voxel, static_cast<double>(data.cell_.cell_[k]) / n[k]);
  const int64_t voxels = static_cast<int64_t>(n[0]) * n[1] * n[2];
  const int operators = static_cast<int>(std::max<size_t>(data.cell_.operators_.size(), 1));
  const int channels = data.totalScattering_[1] != 0.0 ? 2 : 1;
  const int pairs = CorrectionPairsFor(data.settings_, voxels / operators * channels);
  const double bytes = GridMemoryBytes(voxels, operators, pairs, channels) +
                       kBytesPerReflection * static_cast<double>(data.reflections_.size());
  char origin[96];
  switch (data.gridOrigin_) {
    case GridOrigin::kDataDmin:
      std::snprintf(origin, sizeof origin, "from d_min %.2f A", data.dMin_);
      break;
    case GridOrigin::kResolution:
      std::snprintf(origin, sizeof origin, "from resolution %g A", data.settings_.resolution_);
      break;
    case GridOrigin::kFallback:
      std::snprintf(origin, sizeof origin, "no reflection gives a d_min");
      break;
    default:
      std::snprintf(origin, sizeof origin, "from the data file");
      break;
  }
  std::snprintf(text, static_cast<size_t>(size), "Grid %d x %d x %d (voxel %.2f A, %s): %.2f GB\n", n[0], n[1],
                n[2], voxel, origin, bytes / kGigabyte);
}
