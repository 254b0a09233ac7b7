#include "engine/RowDirectSum.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace {

// The products run on blocks of kBlockRows rows and kBlockWidth output
// columns (two AVX registers), eight independent sums per step.
constexpr size_t kBlockRows = 4;
constexpr size_t kBlockWidth = 8;
constexpr double kTwoPi = 6.283185307179586477;

size_t PaddedWidth(size_t width) { return (width + kBlockWidth - 1) / kBlockWidth * kBlockWidth; }

// cos and sin of 2 pi m / n, exact where they are 0 or +-1 so that the
// imaginary parts of h = 0 and of the Nyquist column come out as zeros.
void UnitRoot(long m, long n, double& c, double& s) {
  m %= n;
  if (m == 0) {
    c = 1.0, s = 0.0;
  } else if (2 * m == n) {
    c = -1.0, s = 0.0;
  } else if (4 * m == n) {
    c = 0.0, s = 1.0;
  } else if (4 * m == 3 * n) {
    c = 0.0, s = -1.0;
  } else {
    const double angle = kTwoPi * static_cast<double>(m) / static_cast<double>(n);
    c = std::cos(angle), s = std::sin(angle);
  }
}

// One block of rows of a product whose left operand holds pairs:
// out[i][j] = sum_k a[i][2k + j % 2] b[k][j] for j < width. b's rows are
// `stride` doubles long, a multiple of kBlockWidth, zero padded; the rows
// past `count` read zeros and are not stored.
struct Block {
  const double* rows[kBlockRows];
  double* out[kBlockRows];
  size_t count, depth;
  const double* b;
  size_t stride, width;
};

void StoreSums(const Block& k, size_t j0, const double (*sums)[kBlockWidth]) {
  const size_t width = std::min(kBlockWidth, k.width - j0);
  for (size_t i = 0; i < k.count; ++i) std::copy(sums[i], sums[i] + width, k.out[i] + j0);
}

__attribute__((target("avx2,fma"))) void MultiplyAvx2(const Block& k) {
  for (size_t j0 = 0; j0 < k.width; j0 += kBlockWidth) {
    __m256d low[kBlockRows], high[kBlockRows];
    for (size_t i = 0; i < kBlockRows; ++i) low[i] = high[i] = _mm256_setzero_pd();
    const double* b = k.b + j0;
    for (size_t d = 0; d < k.depth; ++d, b += k.stride) {
      const __m256d b0 = _mm256_loadu_pd(b), b1 = _mm256_loadu_pd(b + 4);
      for (size_t i = 0; i < kBlockRows; ++i) {
        const __m256d x = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(k.rows[i] + 2 * d));
        low[i] = _mm256_fmadd_pd(x, b0, low[i]);
        high[i] = _mm256_fmadd_pd(x, b1, high[i]);
      }
    }
    if (j0 + kBlockWidth <= k.width) {
      for (size_t i = 0; i < k.count; ++i) {
        _mm256_storeu_pd(k.out[i] + j0, low[i]);
        _mm256_storeu_pd(k.out[i] + j0 + 4, high[i]);
      }
      continue;
    }
    double sums[kBlockRows][kBlockWidth];
    for (size_t i = 0; i < kBlockRows; ++i) {
      _mm256_storeu_pd(sums[i], low[i]);
      _mm256_storeu_pd(sums[i] + 4, high[i]);
    }
    StoreSums(k, j0, sums);
  }
}

// Processors without AVX2: the same blocks in plain loops, which the
// compiler vectorises for the baseline instruction set.
void MultiplyPlain(const Block& k) {
  for (size_t j0 = 0; j0 < k.width; j0 += kBlockWidth) {
    double sums[kBlockRows][kBlockWidth] = {};
    const double* b = k.b + j0;
    for (size_t d = 0; d < k.depth; ++d, b += k.stride)
      for (size_t i = 0; i < kBlockRows; ++i)
        for (size_t j = 0; j < kBlockWidth; ++j) sums[i][j] += k.rows[i][2 * d + j % 2] * b[j];
    StoreSums(k, j0, sums);
  }
}

void Multiply(const Block& k, bool vectorUnit) { vectorUnit ? MultiplyAvx2(k) : MultiplyPlain(k); }

// The pairs (r_x + r_-x, r_x - r_-x) of x = 0 .. n/2; x = 0 and x = n/2
// (even n) are their own mirror images.
void Fold(const double* r, size_t n, double* pairs) {
  pairs[0] = r[0];
  pairs[1] = 0.0;
  const size_t last = (n - 1) / 2;  // the last x with a distinct mirror image
  for (size_t x = 1; x <= last; ++x) {
    pairs[2 * x] = r[x] + r[n - x];
    pairs[2 * x + 1] = r[x] - r[n - x];
  }
  if (n % 2 == 0) {
    pairs[n] = r[n / 2];
    pairs[n + 1] = 0.0;
  }
}

// The row from its even and odd parts (e_x, o_x), x = 0 .. n/2:
// r_x = e_x + o_x, r_-x = e_x - o_x.
void Unfold(const double* parts, size_t n, double* r) {
  r[0] = parts[0] + parts[1];
  const size_t last = (n - 1) / 2;
  for (size_t x = 1; x <= last; ++x) {
    r[x] = parts[2 * x] + parts[2 * x + 1];
    r[n - x] = parts[2 * x] - parts[2 * x + 1];
  }
  if (n % 2 == 0) r[n / 2] = parts[n] + parts[n + 1];
}

// Scratch rows of pairs, one set per thread, grown once.
double* PairRows(size_t doubles) {
  thread_local std::vector<double> scratch;
  if (scratch.size() < doubles) scratch.resize(doubles);
  return scratch.data();
}

}  // namespace

// The forward sums fold each row: x and length - x share the cosine and
// negate the sine, so the pairs (r_x + r_-x, r_x - r_-x), x = 0 .. length/2,
// against (cos, -sin) give each coefficient from half the products. The
// backward sums give the same two halves (even and odd part) of each x and
// unfold them.
void RowDirectSum::Setup(int length, int columns) {
  length_ = length;
  columns_ = std::max(1, std::min(columns, length / 2 + 1));
  const size_t n = static_cast<size_t>(length_), half = n / 2 + 1, c = static_cast<size_t>(columns_);
  forwardWidth_ = PaddedWidth(2 * c);
  backwardWidth_ = PaddedWidth(2 * half);
  forwardTable_.assign(half * forwardWidth_, 0.0);
  backwardTable_.assign(c * backwardWidth_, 0.0);
  for (size_t h = 0; h < c; ++h) {
    // The half-complex row stands for h and -h, except h = 0 and the
    // Nyquist column of an even length, which stand for themselves.
    const bool self = h == 0 || 2 * h == n;
    const double weight = self ? 1.0 : 2.0;
    for (size_t x = 0; x < half; ++x) {
      double cosine = 0.0, sine = 0.0;
      UnitRoot(static_cast<long>(h * x), length_, cosine, sine);
      forwardTable_[x * forwardWidth_ + 2 * h] = cosine;
      forwardTable_[x * forwardWidth_ + 2 * h + 1] = -sine;
      backwardTable_[h * backwardWidth_ + 2 * x] = weight * cosine;
      backwardTable_[h * backwardWidth_ + 2 * x + 1] = self ? 0.0 : -weight * sine;
    }
  }
  zeros_.assign(2 * std::max(half, c), 0.0);
  vectorUnit_ = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

void RowDirectSum::Forward(const double* real, size_t realStride, double* complex, size_t complexStride,
                           size_t rows) const {
  const size_t n = static_cast<size_t>(length_), half = n / 2 + 1;
  double* pairs = PairRows(kBlockRows * 2 * half);
  Block k{{}, {}, 0, half, forwardTable_.data(), forwardWidth_, 2 * static_cast<size_t>(columns_)};
  for (size_t first = 0; first < rows; first += kBlockRows) {
    k.count = std::min(kBlockRows, rows - first);
    for (size_t i = 0; i < kBlockRows; ++i) {
      k.rows[i] = zeros_.data();
      k.out[i] = nullptr;
      if (i >= k.count) continue;
      const double* r = real + (first + i) * realStride;
      double* p = pairs + i * 2 * half;
      Fold(r, n, p);
      k.rows[i] = p;
      k.out[i] = complex + (first + i) * complexStride;
    }
    Multiply(k, vectorUnit_);
  }
}

void RowDirectSum::Backward(const double* complex, size_t complexStride, double* real, size_t realStride,
                            size_t rows) const {
  const size_t n = static_cast<size_t>(length_), half = n / 2 + 1;
  double* parts = PairRows(kBlockRows * 2 * half);
  Block k{{}, {}, 0, static_cast<size_t>(columns_), backwardTable_.data(), backwardWidth_, 2 * half};
  for (size_t first = 0; first < rows; first += kBlockRows) {
    k.count = std::min(kBlockRows, rows - first);
    for (size_t i = 0; i < kBlockRows; ++i) {
      k.rows[i] = i < k.count ? complex + (first + i) * complexStride : zeros_.data();
      k.out[i] = parts + i * 2 * half;
    }
    Multiply(k, vectorUnit_);
    for (size_t i = 0; i < k.count; ++i) Unfold(parts + i * 2 * half, n, real + (first + i) * realStride);
  }
}
