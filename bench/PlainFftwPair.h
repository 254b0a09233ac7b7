// The reference of the benchmarks' ratios: one pair of FFTW transforms of
// the whole grid (real-to-complex, complex-to-real), planned with
// FFTW_MEASURE on all cores through FFTW's OpenMP threads.
#pragma once

#include <complex>
#include <vector>

#include "BenchTiming.h"

#ifdef OSKA_HAVE_FFTW_OMP
#include <fftw3.h>
#endif

namespace bench {

// Best of five pairs in seconds; 0 when the benchmark was built without FFTW.
inline double PlainFftwPair(int n, int threads) {
#ifdef OSKA_HAVE_FFTW_OMP
  static bool started = fftw_init_threads() != 0;
  if (!started) return 0.0;
  fftw_plan_with_nthreads(threads);
  std::vector<double> real(static_cast<size_t>(n) * n * n);
  std::vector<std::complex<double>> half(static_cast<size_t>(n / 2 + 1) * n * n);
  fftw_complex* c = reinterpret_cast<fftw_complex*>(half.data());
  fftw_plan forward = fftw_plan_dft_r2c_3d(n, n, n, real.data(), c, FFTW_MEASURE);
  fftw_plan backward = fftw_plan_dft_c2r_3d(n, n, n, c, real.data(), FFTW_MEASURE);
  for (size_t i = 0; i < real.size(); ++i) real[i] = 1.0 + 1e-3 * static_cast<double>(i % 97);
  const double best = Best(5, [&] {
    fftw_execute(forward);
    fftw_execute(backward);
  });
  fftw_destroy_plan(forward);
  fftw_destroy_plan(backward);
  fftw_plan_with_nthreads(1);
  return best;
#else
  (void)n;
  (void)threads;
  return 0.0;
#endif
}

}  // namespace bench
