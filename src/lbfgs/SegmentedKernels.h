// Loops over one contiguous segment, shared by the segmented operations.
// The dot product keeps four partial sums in a fixed pattern so that its
// rounding does not depend on the address of the data (no alignment
// peeling) and the loop still runs on vector units.
#pragma once

#include <cstring>

namespace segment_kernels {

inline double Dot(const double* a, const double* b, int n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  for (; i < n; ++i) s0 += a[i] * b[i];
  return (s0 + s1) + (s2 + s3);
}

// d := (d + a*v) * scale, then returns next . d (the new d) summed in the
// pattern of Dot, so the fused pass gives the same bits as two passes.
// Without `next` the sum is skipped and 0 returned.
inline double UpdateThenDot(double* d, double a, const double* v, double scale, const double* next, int n) {
  if (next == nullptr) {
    for (int i = 0; i < n; ++i) d[i] = (d[i] + a * v[i]) * scale;
    return 0.0;
  }
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const double d0 = (d[i] + a * v[i]) * scale;
    const double d1 = (d[i + 1] + a * v[i + 1]) * scale;
    const double d2 = (d[i + 2] + a * v[i + 2]) * scale;
    const double d3 = (d[i + 3] + a * v[i + 3]) * scale;
    d[i] = d0;
    d[i + 1] = d1;
    d[i + 2] = d2;
    d[i + 3] = d3;
    s0 += next[i] * d0;
    s1 += next[i + 1] * d1;
    s2 += next[i + 2] * d2;
    s3 += next[i + 3] * d3;
  }
  for (; i < n; ++i) {
    d[i] = (d[i] + a * v[i]) * scale;
    s0 += next[i] * d[i];
  }
  return (s0 + s1) + (s2 + s3);
}

// d := -g, then returns next . d in the pattern of Dot.
inline double NegateThenDot(double* d, const double* g, const double* next, int n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    d[i] = -g[i];
    d[i + 1] = -g[i + 1];
    d[i + 2] = -g[i + 2];
    d[i + 3] = -g[i + 3];
    s0 += next[i] * d[i];
    s1 += next[i + 1] * d[i + 1];
    s2 += next[i + 2] * d[i + 2];
    s3 += next[i + 3] * d[i + 3];
  }
  for (; i < n; ++i) {
    d[i] = -g[i];
    s0 += next[i] * d[i];
  }
  return (s0 + s1) + (s2 + s3);
}

// out := a + alpha * b (out may alias a or b)
inline void AddScaled(double* out, const double* a, double alpha, const double* b, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] + alpha * b[i];
}

// s := x - xp, y := g - gp in one pass; returns y.s in ys and y.y in yy,
// summed in the same fixed pattern as Dot. With Advance the same pass also
// moves the start point on: xp := x, gp := g.
// Start is double* with Advance, const double* without.
template <bool Advance, class Start>
inline void CorrectionPairPass(double* s, double* y, const double* x, Start xp, const double* g, Start gp, int n,
                               double& ys, double& yy) {
  double a0 = 0.0, a1 = 0.0, b0 = 0.0, b1 = 0.0;
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const double s0 = x[i] - xp[i], s1 = x[i + 1] - xp[i + 1];
    const double y0 = g[i] - gp[i], y1 = g[i + 1] - gp[i + 1];
    s[i] = s0;
    s[i + 1] = s1;
    y[i] = y0;
    y[i + 1] = y1;
    if constexpr (Advance) {
      xp[i] = x[i];
      xp[i + 1] = x[i + 1];
      gp[i] = g[i];
      gp[i + 1] = g[i + 1];
    }
    a0 += y0 * s0;
    a1 += y1 * s1;
    b0 += y0 * y0;
    b1 += y1 * y1;
  }
  for (; i < n; ++i) {
    const double si = x[i] - xp[i], yi = g[i] - gp[i];
    s[i] = si;
    y[i] = yi;
    if constexpr (Advance) {
      xp[i] = x[i];
      gp[i] = g[i];
    }
    a0 += yi * si;
    b0 += yi * yi;
  }
  ys = a0 + a1;
  yy = b0 + b1;
}

// Two lanes of a vector register: the kernels below with several sums
// run on them explicitly (the compiler's own vectorisation of those loops
// shuffles more than it computes). Lane l of sum k holds the partial sum l
// of Dot's pattern, so results are those of separate Dot calls.
using Lanes = double __attribute__((vector_size(2 * sizeof(double))));

inline Lanes LoadLanes(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline double AddLanes(Lanes low, Lanes high) { return (low[0] + low[1]) + (high[0] + high[1]); }

// The products of one kept pair (s, y) with the new y and with g, each
// summed in the pattern of Dot: out = {s.yNew, y.yNew, s.g, y.g}.
inline void PairDots(const double* s, const double* y, const double* yNew, const double* g, int n, double* out) {
  Lanes a0{}, a1{}, b0{}, b1{}, c0{}, c1{}, e0{}, e1{};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const Lanes s0 = LoadLanes(s + i), s1 = LoadLanes(s + i + 2);
    const Lanes y0 = LoadLanes(y + i), y1 = LoadLanes(y + i + 2);
    const Lanes n0 = LoadLanes(yNew + i), n1 = LoadLanes(yNew + i + 2);
    const Lanes g0 = LoadLanes(g + i), g1 = LoadLanes(g + i + 2);
    a0 += s0 * n0;
    a1 += s1 * n1;
    b0 += y0 * n0;
    b1 += y1 * n1;
    c0 += s0 * g0;
    c1 += s1 * g1;
    e0 += y0 * g0;
    e1 += y1 * g1;
  }
  for (; i < n; ++i) {
    a0[0] += s[i] * yNew[i];
    b0[0] += y[i] * yNew[i];
    c0[0] += s[i] * g[i];
    e0[0] += y[i] * g[i];
  }
  out[0] = AddLanes(a0, a1);
  out[1] = AddLanes(b0, b1);
  out[2] = AddLanes(c0, c1);
  out[3] = AddLanes(e0, e1);
}

// d += a*y + b*s
inline void AddPair(double* d, double a, const double* y, double b, const double* s, int n) {
  for (int i = 0; i < n; ++i) d[i] += a * y[i] + b * s[i];
}

// d := factor * g
inline void ScaledCopy(double* d, double factor, const double* g, int n) {
  for (int i = 0; i < n; ++i) d[i] = factor * g[i];
}

}  // namespace segment_kernels
