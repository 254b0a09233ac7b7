/*
 * Holds one block of asymmetric-unit voxels for a multi-channel density, with a positive and a
 * negative channel each kept as an accepted array (var) and a trial array (rho), plus their sum in
 * rhoTotal_. Setup must run first: it copies the block's slice of coordinates and orbit sizes,
 * sizes every array and starts all densities at the flat prior. The DFT path gets phase tables,
 * while the FFT path links the shared cell to rhoTotal_. Per cycle, voxelGradient_ is filled by
 * GatherCellValues or SpreadReflections, then ExpStep writes trial densities, RescaleAndSum
 * normalises them and SwapDensities makes them the accepted ones.
 */
#include "engine/ThreadData.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/VectorMath.h"

ThreadData::ThreadData(int fittedReflectionCount, int voxelCount, int firstVoxel)
    : voxelCount_(voxelCount), firstVoxel_(firstVoxel), fittedReflectionCount_(fittedReflectionCount) {}

void ThreadData::Setup(const BlockSetup& s) {
  for (int k = 0; k < 3; ++k) grid_[k] = s.grid[k];
  // Computed in long: a 2048^3 grid has 2^33 voxels, more than an int holds.
  cellVoxelCount_ = static_cast<long>(grid_[0]) * grid_[1] * grid_[2];
  reflectionCount_ = s.reflections->AllCount();
  f000Plus_ = s.f000Plus;
  f000Minus_ = s.f000Minus;
  useFFT_ = s.useFFT;
  const size_t n = static_cast<size_t>(voxelCount_);
  coords_.assign(s.coords, s.coords + 3 * n);
  multiplicity_.assign(s.orbitSizes, s.orbitSizes + n);

  // Flat prior: each channel's total spread evenly over the whole cell, e.g. f000Plus 1000 on a
  // 10x10x10 grid gives 1.0 per voxel; accepted and trial arrays both start there.
  const double p = f000Plus_ / static_cast<double>(cellVoxelCount_);
  const double q = f000Minus_ / static_cast<double>(cellVoxelCount_);
  for (VectorXD* v : {&varPlus_, &rhoPlus_, &varMinus_, &rhoMinus_, &rhoTotal_, &voxelGradient_})
    v->Resize(voxelCount_);
  priorPlus_.assign(n, p);
  priorMinus_.assign(n, q);
  varPlus_.Fill(p);
  rhoPlus_.Fill(p);
  varMinus_.Fill(q);
  rhoMinus_.Fill(q);
  rhoTotal_.Fill(p + q);

  if (!useFFT_) {
    BuildPhaseTables(*s.reflections, *s.operations, s.opCount, s.latticePoints, s.centricity);
    return;
  }
  cellRefs_.resize(n);
  // Row-major cell index x + nx (y + ny z); on a 10x10x10 grid voxel (1,2,3) gives 1 + 10 (2 +
  // 10*3) = 321.
  for (size_t i = 0; i < n; ++i)
    cellRefs_[i] = coords_[3 * i] + static_cast<long>(grid_[0]) *
                                        (coords_[3 * i + 1] + static_cast<long>(grid_[1]) * coords_[3 * i + 2]);
  const int last = firstVoxel_ + voxelCount_;
  // orbitIndex maps each cell voxel to its asymmetric-unit voxel; only voxels in this block's
  // range are written, so blocks write disjoint entries. The pointers go into rhoTotal_, so this
  // must follow its Resize.
  for (long cell = 0; cell < cellVoxelCount_; ++cell) {
    const int k = s.orbitIndex[cell];
    if (k >= firstVoxel_ && k < last) s.cellPointers[cell] = rhoTotal_.p_ + (k - firstVoxel_);
  }
}

void ThreadData::SumChannels(double* cell) {
  double* total = rhoTotal_.p_;
  const double* plus = rhoPlus_.p_;
  const double* minus = rhoMinus_.p_;
  // A channel whose total is zero is never read, so it adds exactly 0.
  const bool usePlus = f000Plus_ != 0.0, useMinus = f000Minus_ != 0.0;
  if (cell == nullptr) {
    for (int i = 0; i < voxelCount_; ++i) total[i] = (usePlus ? plus[i] : 0.0) + (useMinus ? minus[i] : 0.0);
    return;
  }
  for (int i = 0; i < voxelCount_; ++i) {
    const double v = (usePlus ? plus[i] : 0.0) + (useMinus ? minus[i] : 0.0);
    total[i] = v;
    cell[i] = v;
  }
}

// The contiguous path reads cellReal[firstVoxel_ + i]; the other relies on cellRefs_, which only
// the FFT setup fills.
void ThreadData::GatherCellValues(const double* cellReal, bool contiguous) {
  double* g = voxelGradient_.p_;
  bool finite = true;
  if (contiguous) {
    const double* cell = cellReal + firstVoxel_;
    for (int i = 0; i < voxelCount_; ++i) {
      g[i] = cell[i];
      finite = finite && std::isfinite(g[i]);
    }
  } else {
    for (int i = 0; i < voxelCount_; ++i) {
      g[i] = cellReal[cellRefs_[static_cast<size_t>(i)]];
      finite = finite && std::isfinite(g[i]);
    }
  }
  // A single NaN or infinity anywhere in the block clears the flag.
  gradientFinite_ = finite;
}

namespace {

// Trial densities of one channel, rho = x exp(factor g), and their orbit sum.
// The exponent goes into rho first and is exponentiated there, a cached
// piece at a time.
double ExpChannel(const double* x, double* rho, const double* g, const int* m, double factor, int first, int last) {
  double sum = 0.0;
  for (int start = first; start < last; start += kVectorMathChunk) {
    const int n = std::min(kVectorMathChunk, last - start);
    // The exponent is staged in rho and exponentiated in place, one piece at a time; first 0 and
    // last 600 give pieces of 256, 256 and 88.
    for (int i = start; i < start + n; ++i) rho[i] = factor * g[i];
    VectorExp(rho + start, n);
    for (int i = start; i < start + n; ++i) {
      rho[i] *= x[i];
      sum += m[i] * rho[i];
    }
  }
  return sum;
}

}  // namespace

void ThreadData::ExpStep(double lambda, int first, int last, double& sumPlus, double& sumMinus) {
  // The factor is signed: with f000Plus 3 and f000Minus -1, d = 4, so the plus channel uses -0.75
  // lambda and the minus channel +0.25 lambda. When both totals are zero neither branch runs, so d
  // = 0 is never divided by.
  const double d = std::fabs(f000Plus_) + std::fabs(f000Minus_);
  const double* g = voxelGradient_.p_;
  const int* m = multiplicity_.data();
  if (f000Plus_ != 0.0)
    sumPlus += ExpChannel(varPlus_.p_, rhoPlus_.p_, g, m, -lambda * (f000Plus_ / d), first, last);
  if (f000Minus_ != 0.0)
    sumMinus += ExpChannel(varMinus_.p_, rhoMinus_.p_, g, m, -lambda * (f000Minus_ / d), first, last);
}

// Both channels are summed whatever their totals; results are added to the caller's sums, not
// stored.
void ThreadData::ChannelSums(int first, int last, double& sumPlus, double& sumMinus) const {
  const int* m = multiplicity_.data();
  double p = 0.0, q = 0.0;
  for (int i = first; i < last; ++i) {
    p += m[i] * rhoPlus_.p_[i];
    q += m[i] * rhoMinus_.p_[i];
  }
  sumPlus += p;
  sumMinus += q;
}

void ThreadData::RescaleAndSum(double factorPlus, double factorMinus, double* cell) {
  // Plain loops: BLAS inside the block regions would start threads of its own.
  double* plus = rhoPlus_.p_;
  double* minus = rhoMinus_.p_;
  double* total = rhoTotal_.p_;
  const bool usePlus = f000Plus_ != 0.0, useMinus = f000Minus_ != 0.0;
  for (int i = 0; i < voxelCount_; ++i) {
    // The trial density is scaled in place, so calling this twice scales twice.
    const double p = usePlus ? (plus[i] *= factorPlus) : 0.0;
    const double m = useMinus ? (minus[i] *= factorMinus) : 0.0;
    const double v = p + m;
    total[i] = v;
    if (cell != nullptr) cell[i] = v;
  }
}

// rhoTotal_ is never swapped, so the cell pointers set in Setup keep pointing at it.
void ThreadData::SwapDensities() {
  if (f000Plus_ != 0.0) std::swap(varPlus_, rhoPlus_);
  if (f000Minus_ != 0.0) std::swap(varMinus_, rhoMinus_);
}
