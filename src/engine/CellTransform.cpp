#include "engine/CellTransform.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The library allocates a scratch buffer for every line it transforms and
// frees it at once: thousands of allocator calls per cell transform. Its
// unqualified calls of malloc, aligned_alloc and free find these first; they
// keep a few freed blocks per thread for reuse. Each block starts with a
// 64-byte header holding its usable size, so the user pointer stays
// 64-byte aligned (the library asks for 64).
namespace pocketfft {
namespace detail {
namespace scratch {

constexpr size_t kHeader = 64;
constexpr int kSlots = 8;

// Set when the thread's cache has been destroyed: the library's plan cache,
// a static object, releases its tables after the main thread's cache is
// gone, and those blocks must go straight back to the system.
thread_local bool cacheGone = false;

struct BlockCache {
  void* blocks[kSlots] = {};  // block starts (headers), or null
  ~BlockCache() {
    for (void* block : blocks) std::free(block);
    cacheGone = true;
  }
};

// Null once the thread's cache has been destroyed.
inline BlockCache* ThreadBlocks() {
  if (cacheGone) return nullptr;
  thread_local BlockCache cache;
  return &cache;
}

inline size_t& UsableSize(void* block) { return *static_cast<size_t*>(block); }

}  // namespace scratch

inline void* aligned_alloc(size_t /*alignment, at most 64*/, size_t size) {
  scratch::BlockCache* cache = scratch::ThreadBlocks();
  int best = -1;
  for (int i = 0; cache != nullptr && i < scratch::kSlots; ++i) {
    void* block = cache->blocks[i];
    if (block != nullptr && scratch::UsableSize(block) >= size &&
        (best < 0 || scratch::UsableSize(block) < scratch::UsableSize(cache->blocks[best])))
      best = i;
  }
  void* block = nullptr;
  if (best >= 0) {
    block = cache->blocks[best];
    cache->blocks[best] = nullptr;
  } else {
    const size_t total = (size + scratch::kHeader + 63) / 64 * 64;
    block = std::aligned_alloc(64, total);
    if (block == nullptr) return nullptr;
    scratch::UsableSize(block) = total - scratch::kHeader;
  }
  return static_cast<char*>(block) + scratch::kHeader;
}

inline void* malloc(size_t size) { return aligned_alloc(64, size); }

inline void free(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - scratch::kHeader;
  scratch::BlockCache* cache = scratch::ThreadBlocks();
  if (cache != nullptr) {
    for (void*& slot : cache->blocks) {
      if (slot == nullptr) {
        slot = block;
        return;
      }
    }
  }
  std::free(block);
}

}  // namespace detail
}  // namespace pocketfft

#include <pocketfft_hdronly.h>

namespace {

using pocketfft::shape_t;
using pocketfft::stride_t;

struct Layout {
  shape_t shape, halfShape;
  stride_t realStrides, complexStrides;
};

Layout MakeLayout(const int n[3]) {
  Layout l;
  const ptrdiff_t n1 = n[0], n2 = n[1], h1 = n[0] / 2 + 1;
  l.shape = {static_cast<size_t>(n[0]), static_cast<size_t>(n[1]), static_cast<size_t>(n[2])};
  l.halfShape = {static_cast<size_t>(h1), static_cast<size_t>(n[1]), static_cast<size_t>(n[2])};
  const ptrdiff_t r = static_cast<ptrdiff_t>(sizeof(double));
  const ptrdiff_t c = static_cast<ptrdiff_t>(sizeof(std::complex<double>));
  l.realStrides = {r, r * n1, r * n1 * n2};
  l.complexStrides = {c, c * h1, c * h1 * n2};
  return l;
}

// Contiguous share t of T of `count` planes.
void Slab(size_t count, int t, int T, size_t& start, size_t& length) {
  start = count * static_cast<size_t>(t) / static_cast<size_t>(T);
  length = count * static_cast<size_t>(t + 1) / static_cast<size_t>(T) - start;
}

// The z lines of the box's rows rows[first .. end) and columns h < columns,
// a run of consecutive rows per call.
void ZLines(const Layout& l, const std::vector<int>& rows, size_t first, size_t end, size_t columns, bool forward,
            std::complex<double>* complex) {
  const size_t h1 = l.halfShape[0], n3 = l.shape[2];
  while (first < end) {
    size_t last = first + 1;
    while (last < end && rows[last] == rows[last - 1] + 1) ++last;
    std::complex<double>* start = complex + static_cast<size_t>(rows[first]) * h1;
    pocketfft::c2c(shape_t{columns, last - first, n3}, l.complexStrides, l.complexStrides, shape_t{2}, forward,
                   start, start, 1.0, 1);
    first = last;
  }
}

}  // namespace

// Multiply-adds per value of the direct sum (two per column) against n
// log2 n for the row transform: the sums run on full vector registers with
// independent chains, the library's estimated row plans mostly on scalar
// ones, which the measured break-even below reflects (bench/README.md).
bool DirectRowSumIsCheaper(int length, int columns) {
  constexpr double kBreakEven = 3.5;
  return length > 1 && 2.0 * columns < kBreakEven * std::log2(static_cast<double>(length));
}

void CellTransform::Setup(const int n[3], double* real, std::complex<double>* halfComplex, int threads,
                          TransformLibrary library, const CoefficientBox& box) {
  for (int k = 0; k < 3; ++k) n_[k] = n[k];
  threads_ = threads;
  real_ = real;
  complex_ = halfComplex;
  realCount_ = static_cast<size_t>(n[0]) * n[1] * n[2];
  complexCount_ = static_cast<size_t>(n[0] / 2 + 1) * n[1] * n[2];
  // The library's own pool is pocketfft's alone.
  library_ = Available(library) && threads > 0 ? library : TransformLibrary::kPocketfft;
  SetupBox(box);
  if (library_ == TransformLibrary::kFftw)
    SetupFftw();
  else
    ReleaseFftw();
}

void CellTransform::SetupBox(const CoefficientBox& box) {
  const int n1 = n_[0], n2 = n_[1], h1 = n1 / 2 + 1;
  const bool pruned = threads_ > 0 && box.columns > 0 && !box.rows.empty();
  columns_ = pruned ? std::min(box.columns, h1) : h1;
  rows_.clear();
  if (pruned) {
    for (int k : box.rows)
      if (k >= 0 && k < n2) rows_.push_back(k);
    std::sort(rows_.begin(), rows_.end());
    rows_.erase(std::unique(rows_.begin(), rows_.end()), rows_.end());
  } else {
    for (int k = 0; k < n2; ++k) rows_.push_back(k);
  }
  directRows_ = pruned && (box.rowPass == RowPass::kDirectSum ||
                           (box.rowPass == RowPass::kByCost && DirectRowSumIsCheaper(n1, columns_)));
  if (directRows_) rowSums_.Setup(n1, columns_);
}

void CellTransform::Forward() const {
  ++forwardCount_;
  if (library_ == TransformLibrary::kFftw)
    ForwardFftw();
  else
    ForwardPocketfft();
}

void CellTransform::Backward() const {
  ++backwardCount_;
  if (library_ == TransformLibrary::kFftw)
    BackwardFftw();
  else
    BackwardPocketfft();
}

void CellTransform::ForwardPocketfft() const {
  const Layout l = MakeLayout(n_);
  if (threads_ <= 0) {
    pocketfft::r2c(l.shape, l.realStrides, l.complexStrides, shape_t{2, 1, 0}, pocketfft::FORWARD, real_, complex_,
                   1.0, 0);
    return;
  }
  const size_t n1 = l.shape[0], n2 = l.shape[1], n3 = l.shape[2], h1 = l.halfShape[0];
  const size_t columns = static_cast<size_t>(columns_);
  // The team may be smaller than the slabs planned for (a busy machine).
  const int T = std::max(1, std::min(threads_, omp_get_max_threads()));
#pragma omp parallel num_threads(T)
  {
    const int t = omp_get_thread_num(), team = omp_get_num_threads();
    size_t z0, nz, r0, nr;
    Slab(n3, t, team, z0, nz);
    if (nz > 0) {
      double* real = real_ + z0 * n1 * n2;
      std::complex<double>* slab = complex_ + z0 * h1 * n2;
      if (directRows_)
        rowSums_.Forward(real, n1, reinterpret_cast<double*>(slab), 2 * h1, n2 * nz);
      else
        pocketfft::r2c(shape_t{n1, n2, nz}, l.realStrides, l.complexStrides, 0, pocketfft::FORWARD, real, slab, 1.0,
                       1);
      pocketfft::c2c(shape_t{columns, n2, nz}, l.complexStrides, l.complexStrides, shape_t{1}, pocketfft::FORWARD,
                     slab, slab, 1.0, 1);
    }
#pragma omp barrier
    Slab(rows_.size(), t, team, r0, nr);
    ZLines(l, rows_, r0, r0 + nr, columns, pocketfft::FORWARD, complex_);
  }
}

// The complex passes over z and y run in place on the half-complex array,
// which spares the library's full-size temporary copy; then x goes from
// half-complex to real.
void CellTransform::BackwardPocketfft() const {
  const Layout l = MakeLayout(n_);
  if (threads_ <= 0) {
    pocketfft::c2c(l.halfShape, l.complexStrides, l.complexStrides, shape_t{2, 1}, pocketfft::BACKWARD, complex_,
                   complex_, 1.0, 0);
    pocketfft::c2r(l.shape, l.complexStrides, l.realStrides, size_t{0}, pocketfft::BACKWARD, complex_, real_, 1.0,
                   0);
    return;
  }
  const size_t n1 = l.shape[0], n2 = l.shape[1], n3 = l.shape[2], h1 = l.halfShape[0];
  const size_t columns = static_cast<size_t>(columns_);
  const int T = std::max(1, std::min(threads_, omp_get_max_threads()));
#pragma omp parallel num_threads(T)
  {
    const int t = omp_get_thread_num(), team = omp_get_num_threads();
    size_t z0, nz, r0, nr;
    Slab(rows_.size(), t, team, r0, nr);
    ZLines(l, rows_, r0, r0 + nr, columns, pocketfft::BACKWARD, complex_);
#pragma omp barrier
    Slab(n3, t, team, z0, nz);
    if (nz > 0) {
      double* real = real_ + z0 * n1 * n2;
      std::complex<double>* slab = complex_ + z0 * h1 * n2;
      pocketfft::c2c(shape_t{columns, n2, nz}, l.complexStrides, l.complexStrides, shape_t{1}, pocketfft::BACKWARD,
                     slab, slab, 1.0, 1);
      if (directRows_)
        rowSums_.Backward(reinterpret_cast<const double*>(slab), 2 * h1, real, n1, n2 * nz);
      else
        pocketfft::c2r(shape_t{n1, n2, nz}, l.complexStrides, l.realStrides, 0, pocketfft::BACKWARD, slab, real,
                       1.0, 1);
    }
  }
}
