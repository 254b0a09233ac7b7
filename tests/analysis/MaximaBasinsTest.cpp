// Maxima and Bader basins on a procrystal of Gaussian atoms in P 1 2/m 1 with
// an oblique cell: positions against the atom sites, basin contents against
// an independent integration of each atom alone, equivalent basins equal,
// totals, and the near-grid method's independence of the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "AnalysisFixtures.h"
#include "analysis/ChannelAnalysis.h"
#include "analysis/GridMaxima.h"
#include "analysis/NoiseLevel.h"

using namespace analysis_test;

namespace {

const double kCell[6] = {9.0, 10.0, 11.0, 90.0, 105.0, 90.0};

// A on a general position (4 copies), B on the centre (1), C on the 2-fold
// axis (2); every pair of atoms is at least 3 A apart.
const std::vector<GaussianAtom> kAtoms = {
    {"A", {0.21, 0.17, 0.31}, 8.0}, {"B", {0.5, 0.5, 0.5}, 14.0}, {"C", {0.0, 0.3, 0.5}, 10.0}};

std::vector<ModelSite> SitesOf(const std::vector<GaussianAtom>& cellAtoms) {
  std::vector<ModelSite> sites;
  for (const GaussianAtom& a : cellAtoms)
    sites.push_back({a.label, {a.fract[0], a.fract[1], a.fract[2]}, a.electrons});
  return sites;
}

// Each atom alone, summed over the same grid: what its basin should hold.
std::map<std::string, double> ReferenceContents(const int n[3]) {
  std::map<std::string, double> reference;
  const std::vector<FractionalOperation> identity = {MonoclinicOperations().front()};
  for (const GaussianAtom& atom : kAtoms)
    reference[atom.label] = TotalContent(ProcrystalGrid(kCell, n, {atom}, identity));
  return reference;
}

struct Analysed {
  ChannelAnalysis result;
  std::map<std::string, const UniqueMaximum*> byLabel;
};

ChannelAnalysis Analyse(const int n[3], BasinMethod method = BasinMethod::kNearGrid) {
  const std::vector<FractionalOperation> ops = MonoclinicOperations();
  const std::vector<GaussianAtom> cellAtoms = ExpandAtoms(kAtoms, ops);
  DensityGrid grid = ProcrystalGrid(kCell, n, cellAtoms, ops);
  AnalysisOptions options;
  options.atoms = SitesOf(cellAtoms);
  options.charges = true;
  options.method = method;
  return AnalyseChannel(grid, 1.0, options);
}

const UniqueMaximum* Find(const ChannelAnalysis& result, const std::string& label) {
  for (const UniqueMaximum& m : result.maxima)
    if (m.label == label) return &m;
  return nullptr;
}

class ProcrystalBasins : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const int coarse[3] = {48, 48, 48}, fine[3] = {96, 96, 96};
    coarse_ = new ChannelAnalysis(Analyse(coarse));
    fine_ = new ChannelAnalysis(Analyse(fine));
    reference_ = new std::map<std::string, double>(ReferenceContents(coarse));
  }
  static void TearDownTestSuite() {
    delete coarse_;
    delete fine_;
    delete reference_;
  }
  static ChannelAnalysis* coarse_;
  static ChannelAnalysis* fine_;
  static std::map<std::string, double>* reference_;
};

ChannelAnalysis* ProcrystalBasins::coarse_ = nullptr;
ChannelAnalysis* ProcrystalBasins::fine_ = nullptr;
std::map<std::string, double>* ProcrystalBasins::reference_ = nullptr;

TEST_F(ProcrystalBasins, OneMaximumPerUniqueAtomOnItsSite) {
  ASSERT_EQ(coarse_->maxima.size(), kAtoms.size());
  const std::map<std::string, int> multiplicity = {{"A", 4}, {"B", 1}, {"C", 2}};
  for (const GaussianAtom& atom : kAtoms) {
    const UniqueMaximum* m = Find(*coarse_, atom.label);
    ASSERT_NE(m, nullptr) << atom.label;
    EXPECT_LT(m->distance, 0.02) << atom.label;
    EXPECT_EQ(m->multiplicity, multiplicity.at(atom.label)) << atom.label;
    EXPECT_EQ(m->basins.size(), static_cast<size_t>(multiplicity.at(atom.label))) << atom.label;
  }
  // Sorted by height: the heaviest atom first.
  EXPECT_EQ(coarse_->maxima.front().label, "B");
}

TEST_F(ProcrystalBasins, BasinsHoldEachAtomsOwnContent) {
  for (const ChannelAnalysis* result : {coarse_, fine_})
    for (const GaussianAtom& atom : kAtoms) {
      const UniqueMaximum* m = Find(*result, atom.label);
      ASSERT_NE(m, nullptr);
      EXPECT_NEAR(m->content, reference_->at(atom.label), 0.01 * atom.electrons) << atom.label;
      EXPECT_NEAR(m->charge, atom.electrons - m->content, 1e-12);
      // Equivalent basins are equal.
      EXPECT_LT(m->contentSpread, 0.002 * atom.electrons) << atom.label;
    }
}

TEST_F(ProcrystalBasins, BasinsAddUpToTheCellContent) {
  for (const ChannelAnalysis* result : {coarse_, fine_}) {
    EXPECT_NEAR(result->basinTotal, result->total, 1e-6 * result->total);
    double sum = result->otherContent;
    for (const UniqueMaximum& m : result->maxima) sum += m.content * static_cast<double>(m.basins.size());
    EXPECT_NEAR(sum, result->total, 1e-6 * result->total);
    // Only tails of the atoms are left outside: 4 x 8 + 14 + 2 x 10.
    EXPECT_NEAR(result->total, 66.0, 0.5);
  }
}

TEST_F(ProcrystalBasins, NearGridContentsDoNotDependOnTheGrid) {
  for (const GaussianAtom& atom : kAtoms) {
    const UniqueMaximum* a = Find(*coarse_, atom.label);
    const UniqueMaximum* b = Find(*fine_, atom.label);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_NEAR(a->content, b->content, 0.01 * atom.electrons) << atom.label;
  }
}

TEST(GridMaxima, RefinementFindsAnOffGridGaussianPeak) {
  // One anisotropic-looking Gaussian far from grid points, in an oblique cell.
  DensityGrid grid;
  const double cell[6] = {6.0, 7.0, 8.0, 80.0, 100.0, 110.0};
  ASSERT_TRUE(MakeCellGeometry(cell, grid.geometry));
  for (int& n : grid.n) n = 40;
  grid.values.resize(grid.Count());
  const double centre[3] = {0.4137, 0.5521, 0.6389};
  for (int z = 0; z < 40; ++z)
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const double p[3] = {x / 40.0, y / 40.0, z / 40.0};
        double delta[3];
        const double d = MinimalImage(grid.geometry, centre, p, delta);
        const double stretched = d * d + 0.5 * delta[0] * delta[1];
        grid.values[grid.Index(x, y, z)] = static_cast<float>(50.0 * std::exp(-stretched / (2 * 0.3 * 0.3)));
      }
  // Far from the peak the values underflow to a plateau of zeros, which
  // has a maximum of its own; the peak is the highest.
  const std::vector<size_t> maxima = FindGridMaxima(grid);
  ASSERT_EQ(maxima.size(), 2u);
  const size_t peak = grid.values[maxima[0]] > grid.values[maxima[1]] ? maxima[0] : maxima[1];
  const GridMaximum m = RefineMaximum(grid, peak);
  double delta[3];
  EXPECT_LT(MinimalImage(grid.geometry, centre, m.fract, delta), 0.002);
  EXPECT_NEAR(m.height, 50.0, 0.05);
}

TEST(GridMaxima, PlateauHasExactlyOneMaximum) {
  DensityGrid grid;
  const double cell[6] = {5, 5, 5, 90, 90, 90};
  ASSERT_TRUE(MakeCellGeometry(cell, grid.geometry));
  for (int& n : grid.n) n = 6;
  grid.values.assign(grid.Count(), 1.0f);
  EXPECT_EQ(FindGridMaxima(grid).size(), 1u);
}

}  // namespace

namespace {

// Points below the noise level: maxima marked, critical points moved out of
// the bonds; a level of NaN (none) tests nothing.
struct NoiseCase {
  const char* name;
  double level;
  size_t bonds;
  bool lowMaximumMarked;
};

class NoiseLevelCase : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseLevelCase, MarksMaximaAndKeepsOnlySignificantBonds) {
  const NoiseCase& c = GetParam();
  ChannelAnalysis channel;
  channel.sign = -1.0;  // magnitudes count: a negative channel's values are negative
  for (double height : {-5.0, -0.5}) {
    channel.maxima.emplace_back();
    channel.maxima.back().height = height;
  }
  for (double density : {-2.0, -0.5, -0.05}) {
    channel.bonds.emplace_back();
    channel.bonds.back().point.density = density;
  }
  NoiseLevel noise;
  noise.level = c.level;
  noise.source = "test";
  ApplyNoiseLevel(noise, channel);
  EXPECT_EQ(channel.bonds.size(), c.bonds);
  EXPECT_EQ(channel.weakPoints.size(), 3 - c.bonds);
  if (!std::isnan(c.level)) {
    for (const BondPoint& b : channel.bonds) EXPECT_GE(std::fabs(b.point.density), c.level);
  }
  EXPECT_FALSE(channel.maxima[0].belowNoise);
  EXPECT_EQ(channel.maxima[1].belowNoise, c.lowMaximumMarked);
}

INSTANTIATE_TEST_SUITE_P(Levels, NoiseLevelCase,
                         ::testing::Values(NoiseCase{"None", kNoSigma, 3, false}, NoiseCase{"Low", 0.1, 2, false},
                                           NoiseCase{"High", 1.0, 1, true}),
                         [](const ::testing::TestParamInfo<NoiseCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
