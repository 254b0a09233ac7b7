// The Fourier transforms of the whole cell, behind one small interface so
// that the FFT library can be exchanged here alone. The real array is
// x-fastest (n1 x n2 x n3); the half-complex array keeps x halved to
// n1/2 + 1. Forward is real-to-complex with exp(-2 pi i ...), backward is
// complex-to-real with exp(+2 pi i ...); neither is normalised.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/RowDirectSum.h"

enum class TransformLibrary { kPocketfft, kFftw };

// How a pruned transform does its x pass: the library's transform of every
// whole row, or a direct sum over the needed columns alone (RowDirectSum);
// by default whichever costs less for the grid.
enum class RowPass { kByCost, kTransform, kDirectSum };

// The coefficients that matter: columns h < columns of the rows k (indices
// 0 .. n2-1 of the half-complex array) listed, every l. A backward transform
// may then take every other coefficient as zero (the caller clears them), and
// a forward transform computes only these. columns 0 or no rows: the whole
// array. Transforms on the library's own pool (threads 0) ignore the box.
struct CoefficientBox {
  int columns = 0;
  std::vector<int> rows;
  RowPass rowPass = RowPass::kByCost;
};

// The direct sum of the needed columns costs less than the row transform.
bool DirectRowSumIsCheaper(int length, int columns);

class CellTransform {
public:
  CellTransform();
  ~CellTransform();
  CellTransform(const CellTransform&) = delete;
  CellTransform& operator=(const CellTransform&) = delete;

  // FFTW when the program was built with it, pocketfft otherwise.
  static TransformLibrary DefaultLibrary();
  static bool Available(TransformLibrary library);

  // Describes the arrays; both must outlive the transform's use, and their
  // contents are undefined after Setup (FFTW plans on them).
  // threads 0: the library's own worker pool (pocketfft only); threads
  // T > 0: the one-dimensional passes run in slabs on an OpenMP team of at
  // most T threads (fewer when the OpenMP team size is smaller), the library
  // single-threaded in each, so the engine's parallel work never competes
  // with a second pool. The box prunes the passes of either library (T > 0).
  void Setup(const int n[3], double* real, std::complex<double>* halfComplex, int threads = 0,
             TransformLibrary library = DefaultLibrary(), const CoefficientBox& box = CoefficientBox());
  void Forward() const;
  // Overwrites the half-complex array (scratch) on the way.
  void Backward() const;
  // Transforms done so far, for the cost of a run.
  long ForwardCount() const { return forwardCount_; }
  long BackwardCount() const { return backwardCount_; }
  size_t RealCount() const { return realCount_; }
  size_t ComplexCount() const { return complexCount_; }
  TransformLibrary Library() const { return library_; }
  // The x pass sums the needed columns directly.
  bool SumsRowsDirectly() const { return directRows_; }
  // The columns of each half-complex row that Backward reads: the box's
  // when the x pass sums them directly, else all n1/2 + 1.
  int ReadColumns() const { return directRows_ ? columns_ : n_[0] / 2 + 1; }

private:
  void SetupBox(const CoefficientBox& box);
  void ForwardPocketfft() const;
  void BackwardPocketfft() const;
  struct FftwPlans;
  void SetupFftw();
  void ReleaseFftw();
  void ForwardFftw() const;
  void BackwardFftw() const;

  mutable long forwardCount_ = 0, backwardCount_ = 0;
  int n_[3] = {0, 0, 0};
  int threads_ = 0;
  double* real_ = nullptr;
  std::complex<double>* complex_ = nullptr;
  size_t realCount_ = 0, complexCount_ = 0;
  TransformLibrary library_ = TransformLibrary::kPocketfft;
  int columns_ = 0;        // the box's columns, at most n1/2 + 1
  std::vector<int> rows_;  // the box's rows, sorted, each once
  bool directRows_ = false;
  RowDirectSum rowSums_;
  std::unique_ptr<FftwPlans> fftw_;
};
