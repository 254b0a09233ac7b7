// The cell transforms through FFTW: one-dimensional passes planned once per
// grid and run plane by plane on the engine's team, so the passes can skip
// the lines that hold no coefficient of interest. The plans are estimated,
// not measured: a measured plan follows the timings of the moment, and with
// it the rounding of every transform, and so the results of the run.
#include <omp.h>

#include <algorithm>
#include <mutex>

#include "engine/CellTransform.h"

#ifdef OSKA_HAVE_FFTW
#include <fftw3.h>

namespace {

// FFTW's planner is not thread-safe; executing plans on other arrays from
// several threads at once is.
std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

fftw_complex* AsFftw(std::complex<double>* p) { return reinterpret_cast<fftw_complex*>(p); }

// Contiguous share t of T of `count` items.
void Share(size_t count, int t, int T, size_t& start, size_t& end) {
  start = count * static_cast<size_t>(t) / static_cast<size_t>(T);
  end = count * static_cast<size_t>(t + 1) / static_cast<size_t>(T);
}

}  // namespace

// x: real rows of one z plane; y: complex columns h < columns of one z
// plane; z: complex lines h < columns of one k row.
struct CellTransform::FftwPlans {
  fftw_plan xForward = nullptr, yForward = nullptr, zForward = nullptr;
  fftw_plan xBackward = nullptr, yBackward = nullptr, zBackward = nullptr;
  ~FftwPlans() {
    std::lock_guard<std::mutex> guard(PlannerLock());
    for (fftw_plan p : {xForward, yForward, zForward, xBackward, yBackward, zBackward})
      if (p != nullptr) fftw_destroy_plan(p);
  }
};

CellTransform::CellTransform() = default;
CellTransform::~CellTransform() = default;
void CellTransform::ReleaseFftw() { fftw_.reset(); }

TransformLibrary CellTransform::DefaultLibrary() { return TransformLibrary::kFftw; }
bool CellTransform::Available(TransformLibrary) { return true; }

void CellTransform::SetupFftw() {
  const int n1 = n_[0], n2 = n_[1], h1 = n1 / 2 + 1;
  const int columns = columns_;
  fftw_ = std::make_unique<FftwPlans>();
  FftwPlans& p = *fftw_;
  // Planes start n1*n2 doubles apart: with an odd count every other plane
  // lies off the alignment the plan was measured with.
  const unsigned planeFlags = FFTW_ESTIMATE | ((static_cast<long>(n1) * n2) % 2 != 0 ? FFTW_UNALIGNED : 0u);
  const unsigned flags = FFTW_ESTIMATE;
  fftw_complex* c = AsFftw(complex_);
  const int plane = h1 * n2;
  std::lock_guard<std::mutex> guard(PlannerLock());
  if (!directRows_)
    p.xForward = fftw_plan_many_dft_r2c(1, &n_[0], n2, real_, nullptr, 1, n1, c, nullptr, 1, h1, planeFlags);
  p.yForward = fftw_plan_many_dft(1, &n_[1], columns, c, nullptr, h1, 1, c, nullptr, h1, 1, FFTW_FORWARD, flags);
  p.zForward =
      fftw_plan_many_dft(1, &n_[2], columns, c, nullptr, plane, 1, c, nullptr, plane, 1, FFTW_FORWARD, flags);
  p.zBackward =
      fftw_plan_many_dft(1, &n_[2], columns, c, nullptr, plane, 1, c, nullptr, plane, 1, FFTW_BACKWARD, flags);
  p.yBackward = fftw_plan_many_dft(1, &n_[1], columns, c, nullptr, h1, 1, c, nullptr, h1, 1, FFTW_BACKWARD, flags);
  if (!directRows_)
    p.xBackward = fftw_plan_many_dft_c2r(1, &n_[0], n2, c, nullptr, 1, h1, real_, nullptr, 1, n1, planeFlags);
}

void CellTransform::ForwardFftw() const {
  const FftwPlans& p = *fftw_;
  const size_t n1 = static_cast<size_t>(n_[0]), n2 = static_cast<size_t>(n_[1]), n3 = static_cast<size_t>(n_[2]);
  const size_t h1 = n1 / 2 + 1;
  const int T = std::max(1, std::min(threads_, omp_get_max_threads()));
#pragma omp parallel num_threads(T)
  {
    const int t = omp_get_thread_num(), team = omp_get_num_threads();
    size_t start, end;
    Share(n3, t, team, start, end);
    for (size_t z = start; z < end; ++z) {
      fftw_complex* plane = AsFftw(complex_ + z * h1 * n2);
      if (directRows_)
        rowSums_.Forward(real_ + z * n1 * n2, n1, reinterpret_cast<double*>(plane), 2 * h1, n2);
      else
        fftw_execute_dft_r2c(p.xForward, real_ + z * n1 * n2, plane);
      fftw_execute_dft(p.yForward, plane, plane);
    }
#pragma omp barrier
    Share(rows_.size(), t, team, start, end);
    for (size_t r = start; r < end; ++r) {
      fftw_complex* row = AsFftw(complex_ + static_cast<size_t>(rows_[r]) * h1);
      fftw_execute_dft(p.zForward, row, row);
    }
  }
}

void CellTransform::BackwardFftw() const {
  const FftwPlans& p = *fftw_;
  const size_t n1 = static_cast<size_t>(n_[0]), n2 = static_cast<size_t>(n_[1]), n3 = static_cast<size_t>(n_[2]);
  const size_t h1 = n1 / 2 + 1;
  const int T = std::max(1, std::min(threads_, omp_get_max_threads()));
#pragma omp parallel num_threads(T)
  {
    const int t = omp_get_thread_num(), team = omp_get_num_threads();
    size_t start, end;
    Share(rows_.size(), t, team, start, end);
    for (size_t r = start; r < end; ++r) {
      fftw_complex* row = AsFftw(complex_ + static_cast<size_t>(rows_[r]) * h1);
      fftw_execute_dft(p.zBackward, row, row);
    }
#pragma omp barrier
    Share(n3, t, team, start, end);
    for (size_t z = start; z < end; ++z) {
      fftw_complex* plane = AsFftw(complex_ + z * h1 * n2);
      fftw_execute_dft(p.yBackward, plane, plane);
      if (directRows_)
        rowSums_.Backward(reinterpret_cast<const double*>(plane), 2 * h1, real_ + z * n1 * n2, n1, n2);
      else
        fftw_execute_dft_c2r(p.xBackward, plane, real_ + z * n1 * n2);
    }
  }
}

#else  // pocketfft alone

struct CellTransform::FftwPlans {};

CellTransform::CellTransform() = default;
CellTransform::~CellTransform() = default;
void CellTransform::ReleaseFftw() { fftw_.reset(); }

TransformLibrary CellTransform::DefaultLibrary() { return TransformLibrary::kPocketfft; }
bool CellTransform::Available(TransformLibrary library) { return library == TransformLibrary::kPocketfft; }
void CellTransform::SetupFftw() {}
void CellTransform::ForwardFftw() const {}
void CellTransform::BackwardFftw() const {}

#endif
