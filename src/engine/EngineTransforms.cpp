// Densities to structure factors and back, on the FFT or the DFT path.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/EngineState.h"

namespace {

// Position of (H, K, L), H >= 0, in the half-complex array.
inline long HalfComplexPosition(int h, int k, int l, const int* n) {
  return h +
         static_cast<long>(n[0] / 2 + 1) * (((k + n[1]) % n[1]) + static_cast<long>(n[1]) * ((l + n[2]) % n[2]));
}

}  // namespace

void MEMEngineState::ComputeStructureFactors(bool includeUnobserved) {
  ComputeStructureFactors(includeUnobserved,
                          [this](int t, double* cell) { threads_[static_cast<size_t>(t)]->SumChannels(cell); });
}

// Called inside a parallel region: the team shares the loop.
void MEMEngineState::GatherTotalsIntoCell() {
  const long count = cellVoxelCount_;
  double* real = cellReal_.data();
  const double* const* pointers = cellPointers_.data();
#pragma omp for schedule(static)
  for (long i = 0; i < count; ++i) real[i] = *pointers[i];
}

void MEMEngineState::GatherStructureFactors(bool includeUnobserved) {
  const int n = includeUnobserved ? refl_.AllCount() : refl_.FittedCount();
  const double b = in_.centricity == kCentrosymmetric ? 0.0 : 1.0;
  double* A = refl_.calcA.data();
  double* B = refl_.calcB.data();
  if (useFFT_) {
    const int* grid = in_.grid;
    const std::complex<double>* X = cellComplex_.data();
    ForEachChunk(n, [&](int, long start, long length) {
      for (long j = start; j < start + length; ++j) {
        const int* h = refl_.OwnIndices(static_cast<int>(j));
        const bool own = h[0] > 0;
        const double sigma = own ? -1.0 : 1.0;
        const long p =
            own ? HalfComplexPosition(h[0], h[1], h[2], grid) : HalfComplexPosition(-h[0], -h[1], -h[2], grid);
        A[j] = X[p].real();
        B[j] = b * sigma * X[p].imag();
      }
    });
    return;
  }
  SumPhaseTables(n, A, B);
}

// Parallel over tiles of reflections rather than over blocks: every sum
// then runs over the voxels in the same order whatever the thread count.
void MEMEngineState::SumPhaseTables(int count, double* A, double* B) {
  ForEachTile(count, [&](long, long start, long length) {
    for (long j = start; j < start + length; ++j) A[j] = B[j] = 0.0;
    for (size_t t = 0; t < threads_.size(); ++t)
      threads_[t]->AccumulateStructureFactors(static_cast<int>(start), static_cast<int>(length), A, B);
  });
}

void MEMEngineState::BuildCoefficientMap() {
  coefficientMap_.clear();
  if (!useFFT_) return;
  const int* n = in_.grid;
  for (int r = 0; r < refl_.FittedCount(); ++r) {
    const int equivalents = refl_.EquivalentCount(r);
    const int friedel = refl_.friedel[static_cast<size_t>(r)] ? 1 : 0;
    const int m = (1 + friedel) * equivalents;
    const int first = refl_.eqStart[static_cast<size_t>(r)];
    const double a0 = refl_.eqPhase[2 * static_cast<size_t>(first)];
    const double b0 = refl_.eqPhase[2 * static_cast<size_t>(first) + 1];
    for (int s = 1; s >= (friedel ? -1 : 1); s -= 2) {
      for (int k = 0; k < equivalents; ++k) {
        const size_t e = static_cast<size_t>(first + k);
        const int H = s * refl_.eqIndex[3 * e], K = s * refl_.eqIndex[3 * e + 1], L = s * refl_.eqIndex[3 * e + 2];
        if (!(H >= 0 && H < n[0] / 2 && std::abs(K) < n[1] / 2 && std::abs(L) < n[2] / 2)) continue;
        const double c = refl_.eqPhase[2 * e], d = refl_.eqPhase[2 * e + 1];
        double mateC = std::numeric_limits<double>::quiet_NaN(), mateS = 0.0;
        if (!friedel && H > 0 && in_.centricity != kCentrosymmetric) {
          for (int k2 = 0; k2 < equivalents; ++k2) {
            const size_t e2 = static_cast<size_t>(first + k2);
            if (refl_.eqIndex[3 * e2] == -H && refl_.eqIndex[3 * e2 + 1] == -K && refl_.eqIndex[3 * e2 + 2] == -L) {
              const double c2 = refl_.eqPhase[2 * e2], d2 = refl_.eqPhase[2 * e2 + 1];
              mateC = c2 * a0 + d2 * b0;
              mateS = c2 * b0 - d2 * a0;
              break;
            }
          }
        }
        coefficientMap_.push_back(
            {HalfComplexPosition(H, K, L, n), r, k, s * m, c * a0 + d * b0, c * b0 - d * a0, mateC, mateS});
      }
    }
  }
  std::stable_sort(coefficientMap_.begin(), coefficientMap_.end(),
                   [](const CoefficientEntry& x, const CoefficientEntry& y) { return x.position < y.position; });
}

CoefficientBox MEMEngineState::NeededCoefficients() const {
  const int* n = in_.grid;
  std::vector<bool> rows(static_cast<size_t>(n[1]), false);
  int columns = 1;
  auto row = [&](int k) { rows[static_cast<size_t>(((k % n[1]) + n[1]) % n[1])] = true; };
  // The array stores h >= 0; (0, k) and (0, -k) may both be read.
  auto add = [&](int h, int k) {
    columns = std::max(columns, std::abs(h) + 1);
    if (h >= 0) row(k);
    if (h <= 0) row(-k);
  };
  for (int j = 0; j < refl_.AllCount(); ++j) {
    const int* h = refl_.OwnIndices(j);
    add(h[0], h[1]);
  }
  // Every listed equivalent and its opposite: a superset of the map's entries.
  for (int r = 0; r < refl_.FittedCount(); ++r) {
    for (int k = 0; k < refl_.EquivalentCount(r); ++k) {
      const size_t e = static_cast<size_t>(refl_.eqStart[static_cast<size_t>(r)] + k);
      add(refl_.eqIndex[3 * e], refl_.eqIndex[3 * e + 1]);
    }
  }
  CoefficientBox box;
  box.columns = columns;
  box.rowPass = rowPass_;
  for (int k = 0; k < n[1]; ++k)
    if (rows[static_cast<size_t>(k)]) box.rows.push_back(k);
  return box;
}

void MEMEngineState::SpreadConstraintGradient() {
  const double* dA = refl_.dCdA.data();
  const double* dB = refl_.dCdB.data();
  if (!useFFT_) {
    ForEachBlock([&](int t) { threads_[static_cast<size_t>(t)]->SpreadReflections(dA, dB); });
    return;
  }
  std::complex<double>* X = cellComplex_.data();
  // The backward transform reads the columns h < ReadColumns() of each row.
  const long rowLength = in_.grid[0] / 2 + 1, columns = transform_.ReadColumns();
  const long rowCount = static_cast<long>(cellComplex_.size()) / rowLength;
  const bool acentric = in_.centricity != kCentrosymmetric;
  const CoefficientEntry* map = coefficientMap_.data();
  const long entries = static_cast<long>(coefficientMap_.size());
  const int chunks = blockCount_;
  // Clear the coefficients, then place the entries (chunks of the map), in
  // one region: the loop's end is the barrier between the two.
#pragma omp parallel num_threads(Team())
  {
#pragma omp for schedule(static)
    for (long row = 0; row < rowCount; ++row) std::fill_n(X + row * rowLength, columns, 0.0);
    for (int t = omp_get_thread_num(); t < chunks; t += omp_get_num_threads()) {
      long start = 0, length = 0;
      ChunkRange(entries, t, chunks, start, length);
      // Repeated measurements of one reflection (unmerged data) share their
      // positions, and each adds its part: a run of equal positions stays in
      // one chunk, so no two threads add to the same coefficient.
      long end = start + length;
      while (start > 0 && start < entries && map[start].position == map[start - 1].position) ++start;
      while (end > 0 && end < entries && map[end].position == map[end - 1].position) ++end;
      for (long e = start; e < end; ++e) {
        const CoefficientEntry& entry = map[e];
        const double a = dA[entry.reflection], b = dB[entry.reflection];
        const double d = entry.signedMultiplicity;
        double re = (a * entry.c - b * entry.s) / std::fabs(d);
        double im = acentric ? -(b * entry.c + a * entry.s) / d : 0.0;
        if (!std::isnan(entry.mateC)) {
          // The stored coefficient also stands for the listed equivalent -h:
          // average with the conjugate of that equivalent's own coefficient, so
          // a centric-zone reflection spreads only what its symmetry allows.
          re = 0.5 * (re + (a * entry.mateC - b * entry.mateS) / d);
          im = 0.5 * (im + (a * entry.mateS + b * entry.mateC) / d);
        }
        X[entry.position] += std::complex<double>(re, im);
      }
    }
  }
  transform_.Backward();
  const double* real = cellReal_.data();
  const bool contiguous = cellIsUnit_;
  ForEachBlock([&](int t) { threads_[static_cast<size_t>(t)]->GatherCellValues(real, contiguous); });
}

void MEMEngineState::TransformEntropyGradient() {
  EvaluateEntropy(gradientSegments_.data(), kEntropyGradientMode);
  const int fitted = refl_.FittedCount();
  double* R = refl_.dSdFR.data();
  double* I = refl_.dSdFI.data();
  const double b = in_.centricity == kCentrosymmetric ? 0.0 : 1.0;
  if (useFFT_) {
    if (cellIsUnit_) {
      double* real = cellReal_.data();
      ForEachBlock([&](int t) {
        const ThreadData* block = threads_[static_cast<size_t>(t)];
        std::copy(block->rhoTotal_.p_, block->rhoTotal_.p_ + block->voxelCount_, real + block->firstVoxel_);
      });
    } else {
#pragma omp parallel num_threads(Team())
      GatherTotalsIntoCell();
    }
    transform_.Forward();
    const int* grid = in_.grid;
    const std::complex<double>* X = cellComplex_.data();
    ForEachChunk(fitted, [&](int, long start, long length) {
      for (long j = start; j < start + length; ++j) {
        const int* h = refl_.OwnIndices(static_cast<int>(j));
        const bool own = h[0] > 0;
        const long p =
            own ? HalfComplexPosition(h[0], h[1], h[2], grid) : HalfComplexPosition(-h[0], -h[1], -h[2], grid);
        R[j] = X[p].real();
        I[j] = b * (own ? -1.0 : 1.0) * X[p].imag();
      }
    });
  } else {
    SumPhaseTables(fitted, R, I);
  }
  const double voxels = static_cast<double>(cellVoxelCount_);
  for (int j = 0; j < fitted; ++j) {
    R[j] /= voxels;
    if (in_.centricity != kCentrosymmetric) I[j] /= voxels;
  }
}
