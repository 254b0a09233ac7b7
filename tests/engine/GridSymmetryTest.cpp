// The asymmetric unit of the voxel grid, the block split and the path choice.
#include <gtest/gtest.h>

#include <string>

#include <array>

#include "EngineRun.h"
#include "engine/GridSymmetry.h"

using namespace engine_test;

namespace {

std::vector<std::array<double, 16>> OperatorsOf(const Group& g) {
  std::vector<std::array<double, 16>> ops;
  for (const Op& o : g.ops) {
    std::array<double, 16> m{};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[static_cast<size_t>(r + 4 * c)] = o.w[3 * r + c];
      m[static_cast<size_t>(12 + r)] = o.t[r] / 24.0;
    }
    m[15] = 1;
    ops.push_back(m);
  }
  return ops;
}

TEST(AsymmetricUnit, P1KeepsEveryVoxelInCellOrder) {
  const int n[3] = {3, 4, 5};
  AsymmetricUnit unit;
  WalkAsymmetricUnit(BuildIntegerOperations(OperatorsOf(NamedGroup("P1")), n), n, unit);
  ASSERT_EQ(unit.Count(), 60);
  for (int k = 0; k < 60; ++k) {
    EXPECT_EQ(unit.coords[3 * static_cast<size_t>(k)] + 3 * (unit.coords[3 * static_cast<size_t>(k) + 1] +
                                                             4 * unit.coords[3 * static_cast<size_t>(k) + 2]),
              k);
    EXPECT_EQ(unit.orbitSizes[static_cast<size_t>(k)], 1);
    EXPECT_EQ(unit.orbitIndex[static_cast<size_t>(k)], k);
  }
}

TEST(AsymmetricUnit, PMinus1OnFourCubedHasEightSpecialVoxels) {
  const int n[3] = {4, 4, 4};
  AsymmetricUnit unit;
  WalkAsymmetricUnit(BuildIntegerOperations(OperatorsOf(NamedGroup("P-1")), n), n, unit);
  ASSERT_EQ(unit.Count(), 36);
  int special = 0, total = 0;
  for (int k = 0; k < unit.Count(); ++k) {
    const int* x = &unit.coords[3 * static_cast<size_t>(k)];
    const bool onCentre = x[0] % 2 == 0 && x[1] % 2 == 0 && x[2] % 2 == 0;
    EXPECT_EQ(unit.orbitSizes[static_cast<size_t>(k)], onCentre ? 1 : 2);
    special += onCentre ? 1 : 0;
    total += unit.orbitSizes[static_cast<size_t>(k)];
  }
  EXPECT_EQ(special, 8);
  EXPECT_EQ(total, 64);
  // The image -x of every voxel points to the same representative.
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(unit.orbitIndex[static_cast<size_t>(x + 4 * (y + 4 * z))],
                  unit.orbitIndex[static_cast<size_t>((4 - x) % 4 + 4 * ((4 - y) % 4 + 4 * ((4 - z) % 4)))]);
}

TEST(AsymmetricUnit, OrbitSizesOfLargeGroupsCoverTheCell) {
  for (const char* name : {"Fd-3m", "R-3m", "P61", "C2/m"}) {
    const Group g = NamedGroup(name);
    const int n[3] = {24, 24, 24};
    AsymmetricUnit unit;
    WalkAsymmetricUnit(BuildIntegerOperations(OperatorsOf(g), n), n, unit);
    long total = 0;
    for (int m : unit.orbitSizes) {
      total += m;
      EXPECT_EQ(static_cast<int>(g.ops.size()) % m, 0) << name;
    }
    EXPECT_EQ(total, 24L * 24 * 24) << name;
  }
}

TEST(BlockSplit, SizesDifferByAtMostOneAndLaterBlocksTakeTheExtra) {
  for (long count : {10L, 36L, 1L, 7L}) {
    for (int T : {1, 3, 4, 8}) {
      long next = 0, smallest = count, largest = 0;
      for (int t = 0; t < T; ++t) {
        long start = 0, length = 0;
        BlockRange(count, t, T, start, length);
        EXPECT_EQ(start, next);
        EXPECT_EQ(start, t * count / T);
        next = start + length;
        smallest = std::min(smallest, length);
        largest = std::max(largest, length);
      }
      EXPECT_EQ(next, count);
      EXPECT_LE(largest - smallest, 1);
    }
  }
  long start = 0, length = 0;
  BlockRange(10, 0, 4, start, length);
  EXPECT_EQ(length, 2);
  BlockRange(10, 3, 4, start, length);
  EXPECT_EQ(length, 3);
  // Reflection chunks: the first (count mod T) take one more.
  ChunkRange(10, 0, 4, start, length);
  EXPECT_EQ(length, 3);
  ChunkRange(10, 3, 4, start, length);
  EXPECT_EQ(start, 8);
  EXPECT_EQ(length, 2);
}

// Voxel blocks are whole tiles, so that sums formed per tile do not depend
// on the number of blocks; the blocks that get no tile are the last ones.
TEST(BlockRanges, TileBlocksStartOnTileBoundariesAndCoverTheList) {
  const long tile = 256;
  for (long count : {0L, 1L, 255L, 256L, 257L, 1649L, 100001L}) {
    for (int T : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::to_string(count) + " items, " + std::to_string(T) + " blocks");
      long next = 0, smallest = count, largest = 0;
      bool emptySeen = false;
      for (int t = 0; t < T; ++t) {
        long start = 0, length = 0;
        TileBlockRange(count, t, T, tile, start, length);
        EXPECT_EQ(start, next);
        if (length > 0) {
          EXPECT_EQ(start % tile, 0);
          EXPECT_FALSE(emptySeen) << "a block with voxels after an empty one";
          if (start + length < count) {
            EXPECT_EQ(length % tile, 0);
          }
          smallest = std::min(smallest, length);
          largest = std::max(largest, length);
        } else {
          emptySeen = true;
        }
        next = start + length;
      }
      EXPECT_EQ(next, count);
      // Tile counts differ by one at most; the short last tile adds to that.
      if (count >= T * tile) {
        EXPECT_LT(largest - smallest, 2 * tile);
      }
    }
  }
}

TEST(PathChoice, CostsOfTheThirtyTwoCubedExample) {
  const long voxels = 32L * 32 * 32;
  // The FFT costs 100 * 32768 / ln 32768 = 315161.5; the DFT of R
  // reflections over 1024 voxels of a centrosymmetric group costs R * 1024,
  // which passes it between R = 307 and R = 308.
  EXPECT_FALSE(PreferFFT(307, 1024, 2, voxels));
  EXPECT_TRUE(PreferFFT(308, 1024, 2, voxels));
  EXPECT_FALSE(PreferFFT(100, 1024, 2, voxels));
  EXPECT_TRUE(PreferFFT(1000, 1024, 2, voxels));
  // Acentric groups count the reflections twice.
  EXPECT_TRUE(PreferFFT(200, 1024, 1, voxels));
}

TEST(PathChoice, PreparationPrintsTheChosenPathAndTheSummary) {
  DataSetRecipe recipe;
  recipe.group = "P-1";
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 8;
  recipe.atoms = {{0.1, 0.2, 0.3, 6, 1}};
  recipe.maxIndex = 1;  // 13 reflections: cost 13 x 260 against 100 x 512 / ln 512
  recipe.groupsOfTwo = 1;
  recipe.unobserved = 2;
  PreparedEngine run(recipe, 0, 2);
  ASSERT_TRUE(run.prepared);
  EXPECT_FALSE(run->useFFT_);  // a few reflections on a small grid: direct sums
  EXPECT_NE(run.output.find("\nUse DFT routine.\n"), std::string::npos);
  EXPECT_NE(run.output.find("  Number of voxels in the asymmetric unit = 260\n"), std::string::npos);
  EXPECT_NE(run.output.find("        Number of voxels in the unit cell = 512 (8 X 8 X 8)\n"), std::string::npos);
  EXPECT_NE(run.output.find("                        Number of reflection groups: 1\n"), std::string::npos);
  EXPECT_EQ(run.output.find("forbidden"), std::string::npos);
  EXPECT_NE(run.output.find(" CYCLE 0:\n CONSTR = "), std::string::npos);
  // X-ray data: only positive segments.
  EXPECT_EQ(run->gradientSegments_.size(), 2u);
  // The flat start holds the channel total, so cycle 0 has no normalisation term.
  EXPECT_NEAR(run->calcPlus_, run->in_.f000Plus, 1e-12 * run->in_.f000Plus);
  EXPECT_NEAR(run->wconstr_, run->constr_, 1e-12 * run->constr_);
}

// Records which density files were asked for, and what the summary showed by then.
class DensityFileEngine : public MEMEngineState {
public:
  void ReadPriorDensities() override { calls_ += SummaryShown() ? "late " : "prior "; }
  bool ReadRestartDensities() override {
    calls_ += SummaryShown() ? "late " : "restart ";
    return true;
  }
  static bool SummaryShown() { return oska_test::CapturedMessages().find("Title:") != std::string::npos; }
  std::string calls_;
};

TEST(PathChoice, PriorAndRestartAreReadBeforeTheSummary) {
  DataSetRecipe recipe;
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 8;
  recipe.atoms = {{0.1, 0.2, 0.3, 6, 1}};
  recipe.maxIndex = 1;
  for (int prior = 0; prior < 2; ++prior)
    for (int restart = 0; restart < 2; ++restart) {
      MEMSettings settings;
      DefaultSettings(settings);
      settings.usePrior_ = prior;
      settings.restart_ = restart;
      DensityFileEngine engine;
      oska_test::MessageCapture capture;
      ASSERT_TRUE(engine.PrepareAnalysis(MakeInputs(recipe, &settings, 1), nullptr, nullptr));
      EXPECT_EQ(engine.calls_, std::string(prior ? "prior " : "") + (restart ? "restart " : ""));
    }
}

TEST(BlockSplit, MoreThreadsThanAsymmetricVoxelsLeaveEmptyBlocksThatDoNoHarm) {
  for (int path : {1, 2}) {
    DataSetRecipe recipe;
    recipe.group = "Fd-3m";
    recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 4;
    recipe.atoms = {{0.125, 0.125, 0.125, 14, 0.5}};
    recipe.maxIndex = 1;
    recipe.sigmaFloor = 0.01;
    PreparedEngine run(recipe, path, 8, [](MEMSettings& s) { s.maxCycles_ = 5; });
    ASSERT_TRUE(run.prepared);
    EXPECT_LT(run->nasym_, 8);
    EXPECT_GT(run->refl_.isolatedCount, 0);
    int empty = 0;
    for (size_t t = 0; t < run->threads_.size(); ++t) empty += run->threads_[t]->voxelCount_ == 0 ? 1 : 0;
    EXPECT_GT(empty, 0);
    oska_test::MessageCapture capture;
    run->RunAnalysis();
    double total = 0.0;
    for (size_t t = 0; t < run->threads_.size(); ++t)
      for (int i = 0; i < run->threads_[t]->voxelCount_; ++i)
        total += run->threads_[t]->multiplicity_[static_cast<size_t>(i)] * run->threads_[t]->rhoPlus_.p_[i];
    EXPECT_NEAR(total, run->in_.f000Plus, 1e-9 * run->in_.f000Plus);
  }
}

// One atom in a cell of 8 x 8 x 8 voxels, reflections up to index 2.
EngineInputs OneAtomOnEightCubed(MEMSettings& settings, const char* group = "P1") {
  DataSetRecipe recipe;
  recipe.group = group;
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 8;
  recipe.atoms = {{0.1, 0.2, 0.3, 6, 1}};
  recipe.maxIndex = 2;
  DefaultSettings(settings);
  return MakeInputs(recipe, &settings, 1);
}

TEST(ReflectionRange, ReflectionsBeyondTheGridAreRejectedWithAMessage) {
  MEMSettings settings;
  EngineInputs in = OneAtomOnEightCubed(settings);
  in.reflections.Append({5, 0, 1}, {1, 0}, true, 0.5, 1.0, 0.0, 1.0);
  in.reflections.isolatedCount += 1;  // the data set has no groups or unobserved reflections
  MEMEngineState engine;
  oska_test::MessageCapture capture;
  EXPECT_FALSE(engine.PrepareAnalysis(std::move(in), nullptr, nullptr));
  EXPECT_NE(capture.text().find("Reflection 5 0 1 lies outside the index range of the 8 x 8 x 8 grid"),
            std::string::npos);
}

// Operators read from a file may be anything: one whose rotation part is
// not an integer matrix of determinant +-1 (a fuzzed .fcf held
// '-888888888888888888x,y,-z') ends the preparation with a message, before
// the grid arithmetic would overflow.
TEST(OperatorCheck, NonCrystallographicOperatorsAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    int entry;  // index into the 4 x 4 column-major matrix
    double value;
  };
  const Case cases[] = {{"huge rotation entry", 0, -8.88888888888888888e17},
                        {"fractional rotation entry", 5, 0.5},
                        {"determinant 2", 10, 2.0},
                        {"determinant 0", 0, 0.0},
                        {"infinite translation", 12, INFINITY}};
  for (const Case& c : cases) {
    MEMSettings settings;
    EngineInputs in = OneAtomOnEightCubed(settings);
    ASSERT_FALSE(in.operators.empty());
    in.operators.back()[static_cast<size_t>(c.entry)] = c.value;
    MEMEngineState engine;
    oska_test::MessageCapture capture;
    EXPECT_FALSE(engine.PrepareAnalysis(std::move(in), nullptr, nullptr)) << c.what;
    EXPECT_NE(capture.text().find("is not a crystallographic operation"), std::string::npos) << c.what;
  }
  // The identity and the inversion pass.
  MEMSettings settings;
  EngineInputs in = OneAtomOnEightCubed(settings, "P-1");
  EXPECT_EQ(in.operators.size(), 2u);
  MEMEngineState engine;
  oska_test::MessageCapture capture;
  EXPECT_TRUE(engine.PrepareAnalysis(std::move(in), nullptr, nullptr)) << capture.text();
}

}  // namespace
