// Picks the exp and log implementation once, from the build and the processor.
#include "engine/VectorMath.h"

#include <cmath>

#if defined(OSKA_HAVE_SLEEF) && defined(__x86_64__)
#define OSKA_SLEEF_X86 1
#include <emmintrin.h>
#include <sleef.h>

void VectorExpAvx2(double* v, int n);
void VectorLogAvx2(double* v, int n);
#endif

namespace {

using ArrayFunction = void (*)(double*, int);

struct Backend {
  ArrayFunction exp;
  ArrayFunction log;
  VectorMathKind kind;
  const char* name;
};

#ifdef OSKA_SLEEF_X86
constexpr int kLanes = 2;

// SLEEF's own dispatcher picks among its SSE2, SSE4.1 and AVX2 128-bit code.
template <auto F>
void Apply2(double* v, int n) {
  int k = 0;
  for (; k + kLanes <= n; k += kLanes) _mm_storeu_pd(v + k, F(_mm_loadu_pd(v + k)));
  if (k == n) return;
  // The tail through the same lanes, as the full vectors.
  double padded[kLanes] = {v[k], 1.0};
  _mm_storeu_pd(padded, F(_mm_loadu_pd(padded)));
  v[k] = padded[0];
}

void Sse2Exp(double* v, int n) { Apply2<Sleef_expd2_u10>(v, n); }
void Sse2Log(double* v, int n) { Apply2<Sleef_logd2_u10>(v, n); }
#else
void ScalarExp(double* v, int n) {
  for (int k = 0; k < n; ++k) v[k] = std::exp(v[k]);
}
void ScalarLog(double* v, int n) {
  for (int k = 0; k < n; ++k) v[k] = std::log(v[k]);
}
#endif

Backend Choose() {
#ifdef OSKA_SLEEF_X86
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    return {VectorExpAvx2, VectorLogAvx2, VectorMathKind::kSleefFma, "SLEEF 1.0 ulp, AVX2 4 lanes"};
  return {Sse2Exp, Sse2Log, VectorMathKind::kSleefNoFma, "SLEEF 1.0 ulp, 2 lanes"};
#else
  return {ScalarExp, ScalarLog, VectorMathKind::kCLibrary, "C library, scalar"};
#endif
}

const Backend& Chosen() {
  static const Backend backend = Choose();
  return backend;
}

}  // namespace

void VectorExp(double* v, int n) { Chosen().exp(v, n); }
void VectorLog(double* v, int n) { Chosen().log(v, n); }
VectorMathKind VectorMathImplementation() { return Chosen().kind; }
const char* VectorMathBackend() { return Chosen().name; }
