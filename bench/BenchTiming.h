// Timing helpers shared by the benchmarks.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdarg>

namespace bench {

// Message hook that swallows the engine's console output.
inline int Quiet(const char*, va_list) { return 0; }

inline double Seconds() { return omp_get_wtime(); }

// Best of `repeats` timings of f.
template <class F>
double Best(int repeats, F f) {
  double best = 1e30;
  for (int k = 0; k < repeats; ++k) {
    const double start = Seconds();
    f();
    best = std::min(best, Seconds() - start);
  }
  return best;
}

}  // namespace bench
