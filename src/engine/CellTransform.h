// The Fourier transforms of the whole cell, behind one small interface so
// that the FFT library can be exchanged here alone. The real array is
// x-fastest (n1 x n2 x n3); the half-complex array keeps x halved to
// n1/2 + 1. Forward is real-to-complex with exp(-2 pi i ...), backward is
// complex-to-real with exp(+2 pi i ...); neither is normalised.
#pragma once

#include <complex>
#include <cstddef>

class CellTransform {
public:
  CellTransform() = default;
  // Describes the arrays; both must outlive the transform's use. threads 0:
  // the library's own worker pool; threads T > 0: the one-dimensional passes
  // run in slabs on an OpenMP team of T threads, the library single-threaded
  // in each, so the engine's parallel work never competes with a second pool.
  void Setup(const int n[3], double* real, std::complex<double>* halfComplex, int threads = 0);
  void Forward() const;
  // Overwrites the half-complex array (scratch) on the way.
  void Backward() const;
  size_t RealCount() const { return realCount_; }
  size_t ComplexCount() const { return complexCount_; }

private:
  int n_[3] = {0, 0, 0};
  int threads_ = 0;
  double* real_ = nullptr;
  std::complex<double>* complex_ = nullptr;
  size_t realCount_ = 0, complexCount_ = 0;
};
