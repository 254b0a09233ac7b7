// The direct-summation path of a block: symmetry-summed phase tables, built
// once, and the sums over the block's voxels in both directions.
#include <cmath>

#include "engine/ThreadData.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Phase fraction of h.x' in cycles, reduced exactly with integer arithmetic
// before the division so that large indices lose no precision.
inline double PhaseCycles(const int* h, const int* xp, const int* n) {
  double f = 0.0;
  for (int k = 0; k < 3; ++k) {
    long v = (static_cast<long>(h[k]) * xp[k]) % n[k];
    f += static_cast<double>(v) / n[k];
  }
  return f;
}

// True when operation 2k+1 is operation 2k followed by the inversion through
// the origin, for every pair of the primitive block.
bool PairedWithInversion(const std::vector<IntegerOperation>& ops, int primitive, const int* n) {
  if (primitive % 2 != 0) return false;
  for (int k = 0; k + 1 < primitive; k += 2) {
    const IntegerOperation& a = ops[static_cast<size_t>(k)];
    const IntegerOperation& b = ops[static_cast<size_t>(k + 1)];
    for (int e = 0; e < 9; ++e)
      if (a.w[e] != -b.w[e]) return false;
    for (int r = 0; r < 3; ++r)
      if (((a.t[r] + b.t[r]) % n[r] + n[r]) % n[r] != 0) return false;
  }
  return true;
}

}  // namespace

void ThreadData::BuildPhaseTables(const ReflectionSet& reflections, const std::vector<IntegerOperation>& ops,
                                  int opCount, int latticePoints, int centricity) {
  const int all = reflections.AllCount();
  const size_t entries = static_cast<size_t>(voxelCount_) * static_cast<size_t>(all);
  const bool acentric = centricity != 2;
  cosTable_.assign(entries, 0.0);
  if (acentric) sinTable_.assign(entries, 0.0);
  const int primitive = opCount / (latticePoints > 0 ? latticePoints : 1);
  // Centrosymmetric lists pair every operation with its inverted copy, so
  // half of them give the cosine sum; any other order takes all of them.
  const bool paired = !acentric && PairedWithInversion(ops, primitive, grid_);
  const int stride = paired ? 2 : 1;
  const double base = (paired ? 2.0 : 1.0) * latticePoints / static_cast<double>(opCount);
  int image[3];
  for (int i = 0; i < voxelCount_; ++i) {
    const int* x = &coords_[3 * static_cast<size_t>(i)];
    const double scale = base * multiplicity_[static_cast<size_t>(i)];
    double* cosRow = &cosTable_[static_cast<size_t>(i) * all];
    double* sinRow = acentric ? &sinTable_[static_cast<size_t>(i) * all] : nullptr;
    for (int g = 0; g < primitive; g += stride) {
      MapVoxel(ops[static_cast<size_t>(g)], grid_, x[0], x[1], x[2], image);
      for (int j = 0; j < all; ++j) {
        const double theta = kTwoPi * PhaseCycles(reflections.OwnIndices(j), image, grid_);
        cosRow[j] += scale * std::cos(theta);
        if (acentric) sinRow[j] += scale * std::sin(theta);
      }
    }
  }
}

void ThreadData::AccumulateStructureFactors(int start, int length, double* A, double* B) const {
  const size_t all = static_cast<size_t>(reflectionCount_);
  double* a = A + start;
  for (int i = 0; i < voxelCount_; ++i) {
    const double rho = rhoTotal_.p_[i];
    const double* row = &cosTable_[static_cast<size_t>(i) * all + static_cast<size_t>(start)];
#pragma omp simd
    for (int j = 0; j < length; ++j) a[j] += rho * row[j];
  }
  if (sinTable_.empty()) return;
  double* b = B + start;
  for (int i = 0; i < voxelCount_; ++i) {
    const double rho = rhoTotal_.p_[i];
    const double* row = &sinTable_[static_cast<size_t>(i) * all + static_cast<size_t>(start)];
#pragma omp simd
    for (int j = 0; j < length; ++j) b[j] += rho * row[j];
  }
}

void ThreadData::SpreadReflections(const double* dCdA, const double* dCdB) {
  const int n = fittedReflectionCount_;
  const size_t all = static_cast<size_t>(reflectionCount_);
  bool finite = true;
  for (int i = 0; i < voxelCount_; ++i) {
    const double* row = &cosTable_[static_cast<size_t>(i) * all];
    double sum = 0.0;
#pragma omp simd reduction(+ : sum)
    for (int j = 0; j < n; ++j) sum += dCdA[j] * row[j];
    if (!sinTable_.empty()) {
      const double* srow = &sinTable_[static_cast<size_t>(i) * all];
      double s2 = 0.0;
#pragma omp simd reduction(+ : s2)
      for (int j = 0; j < n; ++j) s2 += dCdB[j] * srow[j];
      sum += s2;
    }
    voxelGradient_.p_[i] = sum / multiplicity_[static_cast<size_t>(i)];
    finite = finite && std::isfinite(voxelGradient_.p_[i]);
  }
  gradientFinite_ = finite;
}
