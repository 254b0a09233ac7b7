// The 4-lane SLEEF calls. This file alone is compiled for AVX2 and FMA, and
// VectorMath.cpp calls it only after asking the processor; it includes no
// C++ header, so no inline library function is compiled here for AVX2 and
// then shared with code that runs without it.
#if defined(OSKA_HAVE_SLEEF) && defined(__AVX2__)
#include <immintrin.h>
#include <sleef.h>

namespace {

constexpr int kLanes = 4;

template <auto F>
void Apply(double* v, int n) {
  int k = 0;
  for (; k + kLanes <= n; k += kLanes) _mm256_storeu_pd(v + k, F(_mm256_loadu_pd(v + k)));
  if (k == n) return;
  // The tail through the same lanes; the padding value is valid for both functions.
  double padded[kLanes] = {1.0, 1.0, 1.0, 1.0};
  for (int j = 0; k + j < n; ++j) padded[j] = v[k + j];
  _mm256_storeu_pd(padded, F(_mm256_loadu_pd(padded)));
  for (int j = 0; k + j < n; ++j) v[k + j] = padded[j];
}

}  // namespace

void VectorExpAvx2(double* v, int n) { Apply<Sleef_expd4_u10avx2>(v, n); }
void VectorLogAvx2(double* v, int n) { Apply<Sleef_logd4_u10avx2>(v, n); }
#endif
