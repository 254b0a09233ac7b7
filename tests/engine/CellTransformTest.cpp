// The cell transforms: sign convention, the round trip, the same numbers
// from either library, the library's pool and the engine's slabs, and the
// pruned passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EngineTestData.h"
#include "engine/CellTransform.h"

namespace {

TEST(CellTransform, ForwardIsConjugateOfStructureFactorAndRoundTripScalesByN) {
  const int n[3] = {6, 5, 4};
  const size_t voxels = 120, half = static_cast<size_t>(4 * 5 * 4);
  std::vector<double> original(voxels);
  for (size_t i = 0; i < voxels; ++i) original[i] = engine_test::Noise(static_cast<unsigned>(i));
  const struct {
    TransformLibrary library;
    int threads;
  } variants[] = {{TransformLibrary::kPocketfft, 0}, {TransformLibrary::kPocketfft, 1},
                  {TransformLibrary::kPocketfft, 3}, {TransformLibrary::kPocketfft, 8},
                  {TransformLibrary::kFftw, 1},      {TransformLibrary::kFftw, 3},
                  {TransformLibrary::kFftw, 8}};
  for (const auto& v : variants) {
    if (!CellTransform::Available(v.library)) continue;
    const std::string threads =
        std::string(v.library == TransformLibrary::kFftw ? "FFTW, " : "pocketfft, ") + std::to_string(v.threads);
    std::vector<double> real(voxels);
    std::vector<std::complex<double>> coefficients(half);
    CellTransform transform;
    transform.Setup(n, real.data(), coefficients.data(), v.threads, v.library);
    ASSERT_EQ(transform.Library(), v.library);
    std::copy(original.begin(), original.end(), real.begin());  // Setup may have written both arrays
    transform.Forward();
    // Coefficient (h, k, l) = (2, 1, 3): the conjugate of sum rho exp(+2 pi i h.x).
    std::complex<double> f(0.0, 0.0);
    for (int z = 0; z < 4; ++z)
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
          const double phase = 6.283185307179586 * (2.0 * x / 6 + 1.0 * y / 5 + 3.0 * z / 4);
          f += original[static_cast<size_t>(x + 6 * (y + 5 * z))] * std::polar(1.0, phase);
        }
    const std::complex<double> x = coefficients[static_cast<size_t>(2 + 4 * (1 + 5 * 3))];
    EXPECT_NEAR(x.real(), f.real(), 1e-12) << threads;
    EXPECT_NEAR(x.imag(), -f.imag(), 1e-12) << threads;
    transform.Backward();
    for (size_t i = 0; i < voxels; ++i) EXPECT_NEAR(real[i], 120.0 * original[i], 1e-11) << threads;
  }
}

TEST(CellTransform, EveryLibraryAndTeamGivesTheSameCoefficients) {
  const int n[3] = {16, 12, 10};
  const size_t voxels = 16 * 12 * 10, half = 9 * 12 * 10;
  std::vector<double> original(voxels);
  for (size_t i = 0; i < voxels; ++i) original[i] = engine_test::Noise(static_cast<unsigned>(i + 7));
  auto forward = [&](TransformLibrary library, int threads) {
    std::vector<double> real(voxels);
    std::vector<std::complex<double>> coefficients(half);
    CellTransform transform;
    transform.Setup(n, real.data(), coefficients.data(), threads, library);
    std::copy(original.begin(), original.end(), real.begin());  // Setup may have written both arrays
    transform.Forward();
    return coefficients;
  };
  const std::vector<std::complex<double>> pool = forward(TransformLibrary::kPocketfft, 0);
  const struct {
    TransformLibrary library;
    int threads;
  } variants[] = {{TransformLibrary::kPocketfft, 5}, {TransformLibrary::kFftw, 1}, {TransformLibrary::kFftw, 5}};
  for (const auto& v : variants) {
    if (!CellTransform::Available(v.library)) continue;
    const std::vector<std::complex<double>> other = forward(v.library, v.threads);
    for (size_t i = 0; i < half; ++i) {
      EXPECT_NEAR(pool[i].real(), other[i].real(), 1e-12) << v.threads;
      EXPECT_NEAR(pool[i].imag(), other[i].imag(), 1e-12) << v.threads;
    }
  }
}

// Pruned passes: the forward transform gives the box's coefficients of the
// whole transform, the backward transform of coefficients inside the box
// the whole transform's densities, with either x pass in either library.
// Grids with an odd plane size put every other plane off the alignment FFTW
// planned with; the last box reaches the Nyquist column.
TEST(CellTransform, PrunedTransformsAgreeWithTheWholeOnes) {
  struct Case {
    int n[3];
    CoefficientBox box;
  };
  const Case cases[] = {{{16, 12, 10}, {4, {0, 1, 2, 10, 11}}},
                        {{15, 9, 8}, {3, {0, 1, 8}}},
                        {{12, 10, 6}, {7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}}};
  const struct {
    TransformLibrary library;
    RowPass rowPass;
    const char* name;
  } variants[] = {{TransformLibrary::kFftw, RowPass::kTransform, "FFTW, row transforms"},
                  {TransformLibrary::kFftw, RowPass::kDirectSum, "FFTW, direct row sums"},
                  {TransformLibrary::kPocketfft, RowPass::kTransform, "pocketfft, row transforms"},
                  {TransformLibrary::kPocketfft, RowPass::kDirectSum, "pocketfft, direct row sums"}};
  for (const auto& v : variants) {
    if (!CellTransform::Available(v.library)) continue;
    for (Case c : cases) {
      c.box.rowPass = v.rowPass;
      const int n1 = c.n[0], n2 = c.n[1], n3 = c.n[2], h1 = n1 / 2 + 1;
      const std::string where = std::string(v.name) + ", n1 " + std::to_string(n1);
      const size_t voxels = static_cast<size_t>(n1) * n2 * n3, half = static_cast<size_t>(h1) * n2 * n3;
      std::vector<double> original(voxels);
      for (size_t i = 0; i < voxels; ++i) original[i] = engine_test::Noise(static_cast<unsigned>(i + 11));
      std::vector<double> realWhole(voxels), realPruned(voxels);
      std::vector<std::complex<double>> whole(half), pruned(half);
      CellTransform wholeTransform, prunedTransform;
      wholeTransform.Setup(c.n, realWhole.data(), whole.data(), 3, v.library);
      prunedTransform.Setup(c.n, realPruned.data(), pruned.data(), 3, v.library, c.box);
      EXPECT_EQ(prunedTransform.SumsRowsDirectly(), v.rowPass == RowPass::kDirectSum) << where;
      std::copy(original.begin(), original.end(), realWhole.begin());
      std::copy(original.begin(), original.end(), realPruned.begin());
      wholeTransform.Forward();
      prunedTransform.Forward();
      const int columns = std::min(c.box.columns, h1);
      double scale = 0.0;
      for (const std::complex<double>& x : whole) scale = std::max(scale, std::abs(x));
      for (int l = 0; l < n3; ++l)
        for (int k : c.box.rows)
          for (int h = 0; h < columns; ++h) {
            const size_t p = static_cast<size_t>(h + h1 * (k + n2 * l));
            EXPECT_LE(std::abs(whole[p] - pruned[p]), 1e-12 * scale) << where << ": " << h << " " << k << " " << l;
          }

      // Coefficients inside the box only, then both backward.
      std::fill(whole.begin(), whole.end(), std::complex<double>(0.0, 0.0));
      for (int l = 0; l < n3; ++l)
        for (int k : c.box.rows)
          for (int h = 0; h < columns; ++h) {
            const size_t p = static_cast<size_t>(h + h1 * (k + n2 * l));
            whole[p] = std::complex<double>(engine_test::Noise(static_cast<unsigned>(p)),
                                            engine_test::Noise(static_cast<unsigned>(p + 99991)));
          }
      std::copy(whole.begin(), whole.end(), pruned.begin());
      wholeTransform.Backward();
      prunedTransform.Backward();
      double realScale = 0.0;
      for (double x : realWhole) realScale = std::max(realScale, std::fabs(x));
      ASSERT_GT(realScale, 0.0);
      for (size_t i = 0; i < voxels; ++i)
        EXPECT_NEAR(realWhole[i], realPruned[i], 1e-12 * realScale) << where << ": voxel " << i;
    }
  }
}

// The pruned transforms give the same bits on any team: every line and row
// is summed in the same order whichever thread takes it.
TEST(CellTransform, PrunedTransformsAreTheSameOnEveryTeam) {
  const int n[3] = {20, 14, 9};
  CoefficientBox box{5, {0, 1, 2, 3, 11, 12, 13}, RowPass::kDirectSum};
  const size_t voxels = 20 * 14 * 9, half = 11 * 14 * 9;
  std::vector<double> original(voxels);
  for (size_t i = 0; i < voxels; ++i) original[i] = engine_test::Noise(static_cast<unsigned>(i + 5));
  for (TransformLibrary library : {TransformLibrary::kPocketfft, TransformLibrary::kFftw}) {
    if (!CellTransform::Available(library)) continue;
    for (RowPass rowPass : {RowPass::kTransform, RowPass::kDirectSum}) {
      box.rowPass = rowPass;
      auto roundTrip = [&](int threads) {
        std::vector<double> real(voxels);
        std::vector<std::complex<double>> coefficients(half);
        CellTransform transform;
        transform.Setup(n, real.data(), coefficients.data(), threads, library, box);
        std::copy(original.begin(), original.end(), real.begin());
        transform.Forward();
        std::vector<std::complex<double>> kept(half);
        for (size_t p = 0; p < half; ++p)
          if (static_cast<int>(p % 11) < box.columns) kept[p] = coefficients[p];
        coefficients = kept;
        transform.Backward();
        return std::make_pair(kept, real);
      };
      const auto one = roundTrip(1);
      for (int threads : {2, 3, 8}) {
        const auto other = roundTrip(threads);
        EXPECT_EQ(other.first, one.first) << threads;
        EXPECT_EQ(other.second, one.second) << threads;
      }
    }
  }
}

// The library's line buffers are reused from a per-thread cache: transforms
// of grids with short and long lines, interleaved on the main thread and on
// threads that end, must give the same numbers every time (a block handed
// out too small shows up under the address sanitizer as well).
TEST(CellTransform, ReusedLineBuffersKeepEveryTransformExact) {
  struct Grid {
    int n[3];
    std::vector<double> original;
    std::vector<std::complex<double>> first;
  };
  Grid grids[2] = {{{6, 5, 4}, {}, {}}, {{96, 40, 18}, {}, {}}};
  auto forward = [](const Grid& g, int threads) {
    std::vector<double> real = g.original;
    std::vector<std::complex<double>> half(static_cast<size_t>(g.n[0] / 2 + 1) * g.n[1] * g.n[2]);
    CellTransform transform;
    transform.Setup(g.n, real.data(), half.data(), threads, TransformLibrary::kPocketfft);
    transform.Forward();
    transform.Backward();  // the round trip uses the buffers of both directions
    transform.Forward();
    return half;
  };
  for (Grid& g : grids) {
    const size_t voxels = static_cast<size_t>(g.n[0]) * g.n[1] * g.n[2];
    for (size_t i = 0; i < voxels; ++i) g.original.push_back(engine_test::Noise(static_cast<unsigned>(i + 3)));
    g.first = forward(g, 1);
  }
  for (int round = 0; round < 3; ++round) {
    for (const Grid& g : grids) EXPECT_EQ(forward(g, 1), g.first) << round;
    std::vector<std::complex<double>> fromThread[2];
    std::thread worker([&] {
      for (int k : {1, 0, 1}) fromThread[k] = forward(grids[k], 1);
    });
    worker.join();
    for (int k = 0; k < 2; ++k) EXPECT_EQ(fromThread[k], grids[k].first) << round;
  }
}

}  // namespace
