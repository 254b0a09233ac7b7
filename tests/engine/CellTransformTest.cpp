// The cell transforms: sign convention, the round trip, and the same
// numbers from the library's pool and from the engine's slabs.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

#include "EngineTestData.h"
#include "engine/CellTransform.h"

namespace {

TEST(CellTransform, ForwardIsConjugateOfStructureFactorAndRoundTripScalesByN) {
  const int n[3] = {6, 5, 4};
  const size_t voxels = 120, half = static_cast<size_t>(4 * 5 * 4);
  std::vector<double> original(voxels);
  for (size_t i = 0; i < voxels; ++i) original[i] = engine_test::Noise(static_cast<unsigned>(i));
  for (int threads : {0, 1, 3, 8}) {
    std::vector<double> real = original;
    std::vector<std::complex<double>> coefficients(half);
    CellTransform transform;
    transform.Setup(n, real.data(), coefficients.data(), threads);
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

TEST(CellTransform, PoolAndSlabsGiveIdenticalCoefficients) {
  const int n[3] = {16, 12, 10};
  const size_t voxels = 16 * 12 * 10, half = 9 * 12 * 10;
  std::vector<double> a(voxels), b(voxels);
  for (size_t i = 0; i < voxels; ++i) a[i] = b[i] = engine_test::Noise(static_cast<unsigned>(i + 7));
  std::vector<std::complex<double>> ca(half), cb(half);
  CellTransform pool, slabs;
  pool.Setup(n, a.data(), ca.data(), 0);
  slabs.Setup(n, b.data(), cb.data(), 5);
  pool.Forward();
  slabs.Forward();
  for (size_t i = 0; i < half; ++i) {
    EXPECT_NEAR(ca[i].real(), cb[i].real(), 1e-12);
    EXPECT_NEAR(ca[i].imag(), cb[i].imag(), 1e-12);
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
    transform.Setup(g.n, real.data(), half.data(), threads);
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
