// P 1 fills and reads the cell array straight from the blocks, without the
// orbit pointers; the entropy stores its gradient instead of adding to a
// cleared array. Both must give the same numbers, bit for bit, as the
// general way.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EngineRun.h"

using namespace engine_test;

namespace {

struct FillCase {
  const char* group;
  bool unit;  // the asymmetric unit is the whole cell in cell order
};

TEST(CellFill, OnlyP1HasTheCellAsItsAsymmetricUnit) {
  for (const FillCase c :
       {FillCase{"P1", true}, FillCase{"P-1", false}, FillCase{"P21/c", false}, FillCase{"Pm-3m", false}}) {
    PreparedEngine run(SmallTwoAtomStructure(c.group), 1, 3);
    ASSERT_TRUE(run.prepared) << c.group;
    EXPECT_EQ(run->cellIsUnit_, c.unit) << c.group;
  }
}

// Everything a run leaves that the fill could move.
struct RunTrace {
  int cycles = 0;
  double constr = 0.0, wconstr = 0.0, entropy = 0.0;
  std::vector<double> a, b, gradient, density;
};

void ShortZspa(MEMSettings& s) { s.maxCycles_ = 40; }
void ShortLbfgs(MEMSettings& s) {
  s.maxCycles_ = 40;
  s.algorithm_ = 1;
}

RunTrace TraceOfRun(const DataSetRecipe& recipe, int algorithm, int threads, bool direct) {
  PreparedEngine run(recipe, 1, threads, algorithm == 0 ? &ShortZspa : &ShortLbfgs);
  // The orbit pointers are built in any case; without the flag every fill
  // and read goes through them.
  run->cellIsUnit_ = run->cellIsUnit_ && direct;
  oska_test::MessageCapture capture;
  run->RunAnalysis();
  RunTrace trace{run->cycle_,
                 run->constr_,
                 run->wconstr_,
                 run->entropyPlus_ + run->entropyMinus_,
                 run->refl_.calcA,
                 run->refl_.calcB,
                 {},
                 {}};
  for (size_t t = 0; t < run->threads_.size(); ++t) {
    const ThreadData* block = run->threads_[t];
    for (int i = 0; i < block->voxelCount_; ++i) {
      trace.gradient.push_back(block->voxelGradient_.p_[i]);
      trace.density.push_back(block->rhoTotal_.p_[i]);
    }
  }
  return trace;
}

TEST(CellFill, DirectFillGivesTheResultsOfTheOrbitPointers) {
  for (double f000Minus : {0.0, -3.0}) {
    DataSetRecipe recipe = SmallTwoAtomStructure("P1");
    recipe.f000Minus = f000Minus;
    for (int algorithm : {0, 1}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message()
                     << "F(000)- " << f000Minus << ", algorithm " << algorithm << ", threads " << threads);
        const RunTrace direct = TraceOfRun(recipe, algorithm, threads, true);
        const RunTrace pointers = TraceOfRun(recipe, algorithm, threads, false);
        EXPECT_GT(direct.cycles, 2);
        EXPECT_EQ(direct.cycles, pointers.cycles);
        EXPECT_EQ(direct.constr, pointers.constr);
        EXPECT_EQ(direct.wconstr, pointers.wconstr);
        EXPECT_EQ(direct.entropy, pointers.entropy);
        EXPECT_EQ(direct.a, pointers.a);
        EXPECT_EQ(direct.b, pointers.b);
        EXPECT_EQ(direct.gradient, pointers.gradient);
        EXPECT_EQ(direct.density, pointers.density);
      }
    }
  }
}

// Stored gradients equal gradients added to zeros, whatever the array held.
TEST(EntropyGradientUse, StoringEqualsAddingToZeros) {
  DataSetRecipe recipe = SmallTwoAtomStructure("P21/c");
  recipe.f000Minus = -3.0;
  PreparedEngine run(recipe, 2, 1);
  ASSERT_TRUE(run.prepared);
  ThreadData* block = run->threads_[0];
  const int n = block->voxelCount_;
  // Uneven densities in both channels (x^2 = m |rho|).
  for (int i = 0; i < n; ++i) {
    block->varPlus_.p_[i] = 0.3 + 0.01 * (i % 17);
    block->varMinus_.p_[i] = 0.05 + 0.002 * (i % 13);
  }
  const double params[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.4, 0.0}, {0.5, 0.5, 1.0}};  // a, b, c
  for (const auto& p : params) {
    for (bool positive : {true, false}) {
      std::vector<double> added(static_cast<size_t>(n), 0.0), stored(static_cast<size_t>(n), std::nan(""));
      double entropyAdded = 0.0, totalAdded = 0.0, entropyStored = 0.0, totalStored = 0.0;
      block->GeneralizedEntropy(positive, added.data(), 0, n, entropyAdded, totalAdded, p[0], p[1], p[2]);
      block->GeneralizedEntropy(positive, stored.data(), 0, n, entropyStored, totalStored, p[0], p[1], p[2],
                                EntropyGradient::kStore);
      EXPECT_EQ(stored, added) << "a " << p[0] << " b " << p[1] << " c " << p[2] << " positive " << positive;
      EXPECT_EQ(entropyStored, entropyAdded);
      EXPECT_EQ(totalStored, totalAdded);
      EXPECT_TRUE(std::isfinite(entropyAdded));
    }
  }
  // Adding keeps what the array held.
  std::vector<double> g(static_cast<size_t>(n), 0.0), shifted(static_cast<size_t>(n), 2.0);
  double e0 = 0.0, t0 = 0.0, e1 = 0.0, t1 = 0.0;
  block->GeneralizedEntropy(true, g.data(), 0, n, e0, t0, 0.0, 0.0, 0.0);
  block->GeneralizedEntropy(true, shifted.data(), 0, n, e1, t1, 0.0, 0.0, 0.0);
  for (int i = 0; i < n; i += 97)
    EXPECT_NEAR(shifted[static_cast<size_t>(i)], g[static_cast<size_t>(i)] + 2.0, 1e-12);
}

}  // namespace
