// The FFT and the direct-summation path against each other and against
// structure factors known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EngineRun.h"

using namespace engine_test;

namespace {

// group is the space-group symbol, cell the six cell parameters, grid the voxel counts along the
// three axes, and maxIndex the index limit given to the recipe.
struct PathCase {
  const char* group;
  double cell[6];
  int grid[3];
  int maxIndex;
};

const PathCase kPathCases[] = {
    {"P1", {7, 8, 9, 80, 95, 100}, {10, 12, 14}, 4},      {"P-1", {7, 8, 9, 80, 95, 100}, {12, 10, 14}, 4},
    {"P21/c", {6, 7, 8, 90, 100, 90}, {12, 12, 12}, 4},   {"C2/m", {9, 7, 8, 90, 110, 90}, {12, 12, 10}, 4},
    {"P61", {7, 7, 12, 90, 90, 120}, {12, 12, 18}, 4},    {"R-3m", {6, 6, 15, 90, 90, 120}, {12, 12, 18}, 4},
    {"Fd-3m", {10, 10, 10, 90, 90, 90}, {16, 16, 16}, 5},
};

// Largest magnitude among the first n entries; tolerances below are scaled by it so they hold
// whatever the size of the values.
double MaxAbs(const std::vector<double>& v, int n) {
  double m = 0.0;
  for (int j = 0; j < n; ++j) m = std::max(m, std::fabs(v[static_cast<size_t>(j)]));
  return m;
}

// The transforms of the FFT path: each library, whole or pruned to the
// lines that hold needed coefficients.
struct TransformVariant {
  TransformLibrary library;
  bool prune;
  // Which row pass the FFT path uses: chosen by cost, or forced to transforms or to direct sums.
  RowPass rowPass;
  const char* name;
};

// Whole transforms leave the row pass to cost; pruned ones force each of the two, so both are
// compared with the direct path.
const TransformVariant kVariants[] = {
    {TransformLibrary::kPocketfft, false, RowPass::kByCost, "pocketfft"},
    {TransformLibrary::kPocketfft, true, RowPass::kTransform, "pocketfft, pruned, row transforms"},
    {TransformLibrary::kPocketfft, true, RowPass::kDirectSum, "pocketfft, pruned, direct row sums"},
    {TransformLibrary::kFftw, false, RowPass::kByCost, "FFTW, whole"},
    {TransformLibrary::kFftw, true, RowPass::kTransform, "FFTW, pruned, row transforms"},
    {TransformLibrary::kFftw, true, RowPass::kDirectSum, "FFTW, pruned, direct row sums"},
};

// Builds one data set twice, on path 1 (FFT, with the variant's settings) and on path 2 (direct
// summation), both with 3 blocks. It then compares structure factors, a hand-computed reference,
// voxel gradients from the constraint and entropy-gradient components.
void ComparePaths(const PathCase& c, const TransformVariant& v) {
  DataSetRecipe recipe;
  recipe.group = c.group;
  for (int k = 0; k < 6; ++k) recipe.cell[k] = c.cell[k];
  for (int k = 0; k < 3; ++k) recipe.grid[k] = c.grid[k];
  recipe.maxIndex = c.maxIndex;
  recipe.atoms = {{0.11, 0.23, 0.37, 6, 1.0}, {0.31, 0.07, 0.19, 8, 0.8}};
  recipe.unobserved = 3;
  recipe.groupsOfTwo = 2;
  recipe.repeatedIsolated = 4;  // unmerged data: each measurement adds its own gradient
  PreparedEngine fft(recipe, 1, 3, nullptr, &v.library, &v.prune, &v.rowPass), dft(recipe, 2, 3);
  ASSERT_TRUE(fft.prepared && dft.prepared);
  // These checks make sure the variant's settings are the ones in use, so the comparison is
  // between the two paths as requested.
  ASSERT_EQ(fft->transform_.Library(), v.library);
  ASSERT_EQ(fft->transform_.SumsRowsDirectly(), v.rowPass == RowPass::kDirectSum);
  ASSERT_TRUE(fft->useFFT_);
  ASSERT_FALSE(dft->useFFT_);
  // Equal asymmetric voxel counts let the per-block voxel arrays of the two runs be compared index
  // by index below.
  ASSERT_EQ(fft->nasym_, dft->nasym_);
  const ReflectionSet& rf = fft->refl_;
  const ReflectionSet& rd = dft->refl_;
  ASSERT_GT(rf.isolatedCount, 5);

  auto density = [](int k) { return 1.0 + 0.6 * Noise(static_cast<unsigned>(k)); };
  fft.SetDensity(density);
  dft.SetDensity(density);
  fft->ComputeStructureFactors(true);
  dft->ComputeStructureFactors(true);
  const int all = rf.AllCount();
  // Tolerances are relative to the largest direct-path component.
  const double scale = std::max(MaxAbs(rd.calcA, all), MaxAbs(rd.calcB, all));
  ASSERT_GT(scale, 0.0);
  for (int j = 0; j < all; ++j) {
    const size_t u = static_cast<size_t>(j);
    EXPECT_NEAR(rf.calcA[u], rd.calcA[u], 1e-10 * scale) << c.group << " reflection " << j;
    EXPECT_NEAR(rf.calcB[u], rd.calcB[u], 1e-10 * scale) << c.group << " reflection " << j;
    // Here calcB must be exactly zero, not merely close.
    if (fft->in_.centricity == 2) {  // no imaginary part on either path
      EXPECT_EQ(rf.calcB[u], 0.0);
      EXPECT_EQ(rd.calcB[u], 0.0);
    }
  }
  // A reference value: reflection 0 straight from the asymmetric unit.
  const double twoPi = 6.283185307179586;
  double refA = 0.0, refB = 0.0;
  const int* h = rd.OwnIndices(0);
  const std::vector<std::array<double, 16>>& ops = dft->in_.operators;
  // Reference F for reflection 0: each asymmetric-unit voxel of every block is mapped by every
  // operator. Its density, weighted by its multiplicity over the operator count, adds cos and sin
  // of 2 pi h . x.
  for (size_t t = 0; t < dft->threads_.size(); ++t) {
    const ThreadData* b = dft->threads_[t];
    for (int i = 0; i < b->voxelCount_; ++i) {
      const int* x = &b->coords_[3 * static_cast<size_t>(i)];
      for (const std::array<double, 16>& m : ops) {
        double phase = 0.0;
        for (int r = 0; r < 3; ++r) {
          // Row r of the operator: m[r], m[r + 4] and m[r + 8] multiply the grid coordinates,
          // division by the grid makes them fractional, and m[r + 12] adds the translation; with
          // the identity on a grid of 10, x[0] = 3 gives 0.3.
          const double xr = (m[static_cast<size_t>(r)] * x[0] + m[static_cast<size_t>(r + 4)] * x[1] +
                             m[static_cast<size_t>(r + 8)] * x[2]) /
                                c.grid[r] +
                            m[static_cast<size_t>(r + 12)];
          phase += h[r] * xr;
        }
        const double w = b->rhoPlus_.p_[i] * b->multiplicity_[static_cast<size_t>(i)] / ops.size();
        refA += w * std::cos(twoPi * phase);
        refB += w * std::sin(twoPi * phase);
      }
    }
  }
  EXPECT_NEAR(rd.calcA[0], refA, 1e-10 * scale);
  EXPECT_NEAR(rd.calcB[0], refB, 1e-10 * scale);

  const bool acentric = fft->in_.centricity != 2;
  for (int j = 0; j < rf.FittedCount(); ++j) {
    const size_t u = static_cast<size_t>(j);
    // Both runs get the same gradients with respect to A and B; centric data get zero B gradients,
    // matching their zero imaginary parts.
    fft->refl_.dCdA[u] = dft->refl_.dCdA[u] = Noise(static_cast<unsigned>(j + 1000));
    fft->refl_.dCdB[u] = dft->refl_.dCdB[u] = acentric ? Noise(static_cast<unsigned>(j + 5000)) : 0.0;
  }
  // Each path spreads the reflection gradients back onto its voxels, which must agree block by
  // block and voxel by voxel.
  fft->SpreadConstraintGradient();
  dft->SpreadConstraintGradient();
  double gscale = 0.0;
  for (size_t t = 0; t < dft->threads_.size(); ++t)
    for (int i = 0; i < dft->threads_[t]->voxelCount_; ++i)
      gscale = std::max(gscale, std::fabs(dft->threads_[t]->voxelGradient_.p_[i]));
  ASSERT_GT(gscale, 0.0);
  for (size_t t = 0; t < dft->threads_.size(); ++t)
    for (int i = 0; i < dft->threads_[t]->voxelCount_; ++i)
      EXPECT_NEAR(fft->threads_[t]->voxelGradient_.p_[i], dft->threads_[t]->voxelGradient_.p_[i], 1e-10 * gscale)
          << c.group << " block " << t << " voxel " << i;

  // Entropy-gradient components: same on both paths, no imaginary part when centrosymmetric.
  fft->TransformEntropyGradient();
  dft->TransformEntropyGradient();
  const double sscale = std::max(MaxAbs(rd.dSdFR, rd.FittedCount()), MaxAbs(rd.dSdFI, rd.FittedCount()));
  for (int j = 0; j < rf.FittedCount(); ++j) {
    const size_t u = static_cast<size_t>(j);
    // The absolute 1e-14 keeps the check meaningful when every component, and so sscale, is zero.
    EXPECT_NEAR(rf.dSdFR[u], rd.dSdFR[u], 1e-10 * sscale + 1e-14);
    EXPECT_NEAR(rf.dSdFI[u], rd.dSdFI[u], 1e-10 * sscale + 1e-14);
    if (!acentric) {
      EXPECT_EQ(rf.dSdFI[u], 0.0);
    }
  }
}

class TransformPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(TransformPaths, BothPathsGiveTheSameStructureFactorsAndVoxelGradients) {
  for (const TransformVariant& v : kVariants) {
    // Libraries that CellTransform reports as unavailable are skipped.
    if (!CellTransform::Available(v.library)) continue;
    SCOPED_TRACE(v.name);
    ComparePaths(GetParam(), v);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, TransformPaths, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                           std::string name = info.param.group;
                           // Test names take only letters, digits and underscores: P21/c becomes
                           // P21_c and R-3m becomes Rm3m.
                           for (char& ch : name) {
                             if (ch == '-')
                               ch = 'm';
                             else if (ch == '/')
                               ch = '_';
                           }
                           return name;
                         });

// Densities of a single voxel in P 1 on an 8 x 8 x 8 grid.
TEST(TransformSingleVoxel, OriginAndFirstStepAlongA) {
  // Run on both paths with 2 blocks: the origin alone gives F = 5 for every reflection, and voxel
  // 1 alone gives F = e^(2 pi i h / 8).
  for (int path : {1, 2}) {
    DataSetRecipe recipe;
    recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 8;
    recipe.atoms = {{0, 0, 0, 5, 0}};
    recipe.maxIndex = 3;
    PreparedEngine run(recipe, path, 2);
    ASSERT_TRUE(run.prepared);
    const ReflectionSet& r = run->refl_;
    // Voxel 0 is the origin, voxel 1 is (1, 0, 0): P 1 keeps the cell order.
    run.SetDensity([](int k) { return k == 0 ? 5.0 : 0.0; });
    run->ComputeStructureFactors(true);
    for (int j = 0; j < r.AllCount(); ++j) {
      EXPECT_NEAR(r.calcA[static_cast<size_t>(j)], 5.0, 1e-12);
      EXPECT_NEAR(r.calcB[static_cast<size_t>(j)], 0.0, 1e-12);
    }
    run.SetDensity([](int k) { return k == 1 ? 1.0 : 0.0; });
    run->ComputeStructureFactors(true);
    int found = 0;
    for (int j = 0; j < r.AllCount(); ++j) {
      const int* h = r.OwnIndices(j);
      const double phase = 6.283185307179586 * h[0] / 8.0;
      // The sign of calcB follows e^(+2 pi i h . x); for h = (1, 0, 0) it is sin(pi / 4), about
      // 0.7071.
      EXPECT_NEAR(r.calcA[static_cast<size_t>(j)], std::cos(phase), 1e-12);
      EXPECT_NEAR(r.calcB[static_cast<size_t>(j)], std::sin(phase), 1e-12);
      if (h[0] == 1 && h[1] == 0 && h[2] == 0) {
        ++found;
        EXPECT_NEAR(r.calcB[static_cast<size_t>(j)], std::sin(6.283185307179586 / 8.0), 1e-12);
      }
      // h = 0 is looked up at the negated indices, h > 0 at its own: both give F.
    }
    EXPECT_EQ(found, 1);
  }
}

TEST(TransformCoefficientMap, FriedelMatesPlacedWithSignedMultiplicitiesInPositionOrder) {
  DataSetRecipe recipe;
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 8;
  recipe.atoms = {{0.1, 0.2, 0.3, 5, 0}};
  recipe.maxIndex = 3;
  PreparedEngine run(recipe, 1, 1);
  ASSERT_TRUE(run.prepared);
  const ReflectionSet& r = run->refl_;
  // P 1: every reflection has its Friedel bit set and is placed once (H > 0)
  // or twice (H = 0: itself and its mate with signed multiplicities +2, -2).
  int placedHZero = 0;
  for (const CoefficientEntry& e : run->coefficientMap_) {
    const int* h = r.OwnIndices(e.reflection);
    // Every entry carries a multiplicity of size 2; h > 0 entries must have it positive.
    EXPECT_EQ(std::abs(e.signedMultiplicity), 2);
    if (h[0] == 0) ++placedHZero;
    if (h[0] > 0) {
      EXPECT_EQ(e.signedMultiplicity, 2);
    }
  }
  int hZero = 0;
  for (int j = 0; j < r.FittedCount(); ++j) hZero += r.OwnIndices(j)[0] == 0 ? 1 : 0;
  // Each h = 0 reflection must be placed exactly twice in total.
  EXPECT_EQ(placedHZero, 2 * hZero);
  // Strictly rising positions also rule out two entries at the same position.
  for (size_t e = 1; e < run->coefficientMap_.size(); ++e)
    EXPECT_LT(run->coefficientMap_[e - 1].position, run->coefficientMap_[e].position);
}

}  // namespace
