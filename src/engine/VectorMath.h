// exp and log over arrays for the per-voxel passes. With SLEEF the values
// come from its 1.0-ulp vector functions (4 lanes where the processor has
// AVX2 and FMA, 2 lanes otherwise), without it from the C library's
// scalar functions. Every element goes through the same lane code wherever
// it stands in the array (a short tail is padded to a full vector), so a
// voxel's value does not depend on how the voxels are split among threads.
#pragma once

// Elements the loops hand over at once: a scratch array of this size on the
// stack stays in the first-level cache between the passes of one piece.
// The loops keep their sums in locals of their own: a sum captured by
// reference can alias the arrays they write and is then kept in memory.
constexpr int kVectorMathChunk = 256;

// v[k] = exp(v[k]) for k < n. Arguments below about -745 give 0, above
// about 709.78 give +inf, as std::exp does.
void VectorExp(double* v, int n);

// v[k] = log(v[k]) for k < n, subnormal arguments included; 0 gives -inf
// and negative arguments NaN, as std::log does.
void VectorLog(double* v, int n);

// The implementations, whose values can differ in the last bit: the C
// library's, SLEEF's with fused multiply-adds (AVX2) and SLEEF's without.
enum class VectorMathKind { kCLibrary, kSleefFma, kSleefNoFma };

// Which implementation the calls above use: its kind and a name for
// benchmarks and logs.
VectorMathKind VectorMathImplementation();
const char* VectorMathBackend();
