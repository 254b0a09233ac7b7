// Uncertainties from the data (keyword uncertainty): data sets made from a
// model of two Gaussian atoms in P -1, observations drawn from their stated
// sigma. The sigma map and the sigma columns of one data set must agree with
// the scatter of the densities, basin contents and bond-point densities of
// independent draws of the data analysed on their own; and they must shrink
// when the data's sigma is halved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/DensityGridReader.h"
#include "analysis/MemberSpread.h"
#include "engine/ObservationDraw.h"
#include "support/TestSupport.h"

using oska_test::CsvRows;
using oska_test::ReadTextFile;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

constexpr double kPi = 3.14159265358979323846;

// An atom of two spherical Gaussians: a narrow core and a wide shell, whose
// overlap gives the bonds a density that the data determine.
struct ModelAtom {
  double fract[3];
  double images;       // 1 on the centre of inversion, else 2
  double core, shell;  // electrons
};

// P -1 in a small orthogonal cell; B sits with its inversion image, A on
// the centre. Grid points fall on both atoms and on the A-B midpoint.
const double kCell[3] = {4.2, 4.6, 5.0};
const int kGrid[3] = {20, 24, 20};
const ModelAtom kAtoms[] = {{{0.0, 0.0, 0.0}, 1.0, 4.0, 4.0}, {{0.3, 0.25, 0.3}, 2.0, 3.0, 3.0}};
constexpr double kCoreB = 2.0, kShellB = 25.0;  // A^2
constexpr double kResolution = 1.5;             // 1/d of the last reflection, 1/A
constexpr double kSigmaFraction = 0.01, kSigmaFloor = 0.01;

struct Reflection {
  int h[3];
  double f;      // of the model: real, the structure is centrosymmetric
  double sigma;  // stated
};

// One reflection of each Friedel pair within the resolution.
std::vector<Reflection> ModelReflections() {
  std::vector<Reflection> list;
  const int reach[3] = {static_cast<int>(kResolution * kCell[0]), static_cast<int>(kResolution * kCell[1]),
                        static_cast<int>(kResolution * kCell[2])};
  for (int h = 0; h <= reach[0]; ++h)
    for (int k = -reach[1]; k <= reach[1]; ++k)
      for (int l = -reach[2]; l <= reach[2]; ++l) {
        if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
        const double s2 = std::pow(h / kCell[0], 2) + std::pow(k / kCell[1], 2) + std::pow(l / kCell[2], 2);
        if (s2 > kResolution * kResolution) continue;
        double f = 0.0;
        for (const ModelAtom& a : kAtoms) {
          const double phase = 2.0 * kPi * (h * a.fract[0] + k * a.fract[1] + l * a.fract[2]);
          const double scattering = a.core * std::exp(-kCoreB * s2 / 4.0) + a.shell * std::exp(-kShellB * s2 / 4.0);
          f += a.images * scattering * std::cos(phase);
        }
        list.push_back({{h, k, l}, f, kSigmaFraction * std::fabs(f) + kSigmaFloor});
      }
  return list;
}

double F000() {
  double total = 0.0;
  for (const ModelAtom& a : kAtoms) total += a.images * (a.core + a.shell);
  return total;
}

// A .mem file of the model's reflections drawn once (seed, draw) with their
// sigma times `sigmaScale`.
void WriteDataSet(const std::string& path, const std::vector<Reflection>& model, unsigned long long seed, int draw,
                  double sigmaScale) {
  GaussianStream gauss(seed, draw);
  std::ostringstream text;
  text << "Two Gaussian atoms\n" << kCell[0] << " " << kCell[1] << " " << kCell[2] << " 90 90 90\nP -1\n";
  text << "2 1 " << kGrid[0] << " " << kGrid[1] << " " << kGrid[2] << "\n"
       << F000() << " 0\n"
       << model.size() << "\n";
  char line[160];
  for (const Reflection& r : model) {
    const double sigma = sigmaScale * r.sigma;
    std::snprintf(line, sizeof line, "%d %d %d %.8f 0 %.8f\n", r.h[0], r.h[1], r.h[2], r.f + sigma * gauss.Next(),
                  sigma);
    text << line;
  }
  text << "0\n0\n";
  WriteTextFile(path, text.str());
}

void WriteCondition(const TempDir& dir, const std::string& name, int members) {
  // L-BFGS to the maximum of the entropy, from whatever start: the draws
  // and the members then estimate the same thing.
  std::string text = "data " + name + ".mem\nalgorithm 1\nmax_cycles 3000\nanalysis on\nanalysis_threshold 20%\n";
  if (members > 0) text += "uncertainty " + std::to_string(members) + "\n";
  WriteTextFile(dir.File(name + ".oska"), text);
}

// Column `name` of a table by the value of its first column.
std::map<std::string, double> Column(const std::string& path, const std::string& name) {
  const auto rows = CsvRows(ReadTextFile(path));
  std::map<std::string, double> values;
  if (rows.empty()) return values;
  const auto at = std::find(rows[0].begin(), rows[0].end(), name);
  if (at == rows[0].end()) return values;
  const size_t column = static_cast<size_t>(at - rows[0].begin());
  for (size_t k = 1; k < rows.size(); ++k)
    if (column < rows[k].size() && !rows[k][column].empty()) values[rows[k][0]] = std::stod(rows[k][column]);
  return values;
}

struct BondRow {
  double fract[3];
  double value;
};

// The critical points of a bond table with one of their columns.
std::vector<BondRow> BondRows(const std::string& path, const std::string& name) {
  const auto rows = CsvRows(ReadTextFile(path));
  std::vector<BondRow> bonds;
  if (rows.empty()) return bonds;
  const size_t column = static_cast<size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
  for (size_t k = 1; k < rows.size(); ++k)
    if (column < rows[k].size() && !rows[k][column].empty())
      bonds.push_back(
          {{std::stod(rows[k][2]), std::stod(rows[k][3]), std::stod(rows[k][4])}, std::stod(rows[k][column])});
  return bonds;
}

// Distance (A) between two points of the orthogonal cell, the second or
// its inversion image, lattice translations included.
double PointDistance(const double a[3], const double b[3]) {
  double best = 1e300;
  for (double sign : {1.0, -1.0}) {
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double d = a[k] - sign * b[k];
      sum += std::pow((d - std::round(d)) * kCell[k], 2);
    }
    best = std::min(best, std::sqrt(sum));
  }
  return best;
}

std::vector<float> Density(const std::string& path) {
  DensityGridFile file;
  std::string problem;
  EXPECT_TRUE(ReadDensityGridFile(path, file, problem)) << problem;
  return file.first.values;
}

size_t VoxelAt(const double fract[3]) {
  int xyz[3];
  for (int k = 0; k < 3; ++k) xyz[k] = static_cast<int>(std::lround(fract[k] * kGrid[k])) % kGrid[k];
  return static_cast<size_t>(xyz[0]) +
         static_cast<size_t>(kGrid[0]) * (xyz[1] + static_cast<size_t>(kGrid[1]) * xyz[2]);
}

// The voxels compared: the atoms, the A-B midpoint and a fixed sample.
std::vector<size_t> ComparedVoxels() {
  const double a[3] = {0, 0, 0}, b[3] = {0.3, 0.25, 0.3}, middle[3] = {0.15, 0.125, 0.15};
  std::vector<size_t> voxels = {VoxelAt(a), VoxelAt(b), VoxelAt(middle)};
  GaussianStream pick(7, 0);
  const double count = static_cast<double>(kGrid[0]) * kGrid[1] * kGrid[2];
  for (int k = 0; k < 1000; ++k) {
    const double u = 0.5 + 0.5 * std::erf(pick.Next() / std::sqrt(2.0));
    voxels.push_back(std::min(static_cast<size_t>(u * count), static_cast<size_t>(count) - 1));
  }
  return voxels;
}

// Runs the analyses of `names` four at a time.
void RunAll(const TempDir& dir, const std::vector<std::string>& names) {
  const size_t batch = 4;
  for (size_t first = 0; first < names.size(); first += batch) {
    std::vector<int> children;
    for (size_t k = first; k < std::min(first + batch, names.size()); ++k)
      children.push_back(oska_test::StartShellCommand("OMP_NUM_THREADS=2 " + oska_test::QuotedOskaBinary() + " " +
                                                          names[k] + ".oska > " + names[k] + ".log 2>&1",
                                                      dir.path()));
    for (size_t k = 0; k < children.size(); ++k)
      ASSERT_EQ(oska_test::WaitForExit(children[k], 300.0), 0) << ReadTextFile(dir.File(names[first + k] + ".log"));
  }
}

double FractionWithin(const std::vector<double>& ratios, double low, double high) {
  const auto inside = std::count_if(ratios.begin(), ratios.end(), [&](double r) { return r >= low && r <= high; });
  return static_cast<double>(inside) / static_cast<double>(ratios.size());
}

// Enough members and draws that the two estimates of a standard deviation
// scatter by about 11 % each (1/sqrt(2 (n - 1))); with 20 of each the ratio
// of two exact estimates already falls outside 0.7-1.4 one time in eight.
constexpr int kMembers = 80;        // the sigma of one data set
constexpr int kDraws = 80;          // independent data sets, analysed on their own
constexpr double kBondMatch = 0.3;  // A
constexpr unsigned long long kDataSeed = 2026;

TEST(UncertaintyCalibration, SigmasAgreeWithTheScatterOfIndependentDraws) {
#if defined(OSKA_SANITIZED_BUILD)
  GTEST_SKIP() << "161 analyses: too slow under the sanitizers; the Release suite runs it";
#endif
  TempDir dir;
  const std::vector<Reflection> model = ModelReflections();
  std::vector<std::string> names = {"one"};
  WriteDataSet(dir.File("one.mem"), model, kDataSeed, 0, 1.0);
  WriteCondition(dir, "one", kMembers);
  for (int d = 1; d <= kDraws; ++d) {
    names.push_back("draw" + std::to_string(d));
    WriteDataSet(dir.File(names.back() + ".mem"), model, kDataSeed, d, 1.0);
    WriteCondition(dir, names.back(), 0);
  }
  RunAll(dir, names);

  // The densities: sigma map of one set against the scatter of the draws.
  const std::vector<size_t> voxels = ComparedVoxels();
  std::vector<RunningSpread> scatter(voxels.size());
  std::map<std::string, RunningSpread> contents;
  const std::vector<BondRow> bondSigmas = BondRows(dir.File("one_bcp.csv"), "density_sigma [e/A^3]");
  ASSERT_FALSE(bondSigmas.empty());
  std::vector<RunningSpread> bonds(bondSigmas.size());
  for (int d = 1; d <= kDraws; ++d) {
    const std::string name = "draw" + std::to_string(d);
    const std::vector<float> density = Density(dir.File(name + ".pgrid"));
    ASSERT_EQ(density.size(), static_cast<size_t>(kGrid[0]) * kGrid[1] * kGrid[2]);
    for (size_t k = 0; k < voxels.size(); ++k) scatter[k].Add(density[voxels[k]]);
    for (const auto& [label, value] : Column(dir.File(name + "_basins.csv"), "content [e]"))
      contents[label].Add(value);
    const std::vector<BondRow> rows = BondRows(dir.File(name + "_bcp.csv"), "density [e/A^3]");
    for (size_t k = 0; k < bondSigmas.size(); ++k) {
      const BondRow* nearest = nullptr;
      for (const BondRow& row : rows)
        if (PointDistance(row.fract, bondSigmas[k].fract) < kBondMatch &&
            (nearest == nullptr ||
             PointDistance(row.fract, bondSigmas[k].fract) < PointDistance(nearest->fract, bondSigmas[k].fract)))
          nearest = &row;
      if (nearest != nullptr) bonds[k].Add(nearest->value);
    }
  }
  const std::vector<float> sigma = Density(dir.File("one_sigma.pgrid"));
  ASSERT_EQ(sigma.size(), static_cast<size_t>(kGrid[0]) * kGrid[1] * kGrid[2]);
  std::vector<double> ratios;
  for (size_t k = 0; k < voxels.size(); ++k) ratios.push_back(sigma[voxels[k]] / scatter[k].Sigma());
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(ratios[k], 1.05, 0.35) << "voxel " << voxels[k];
  EXPECT_GE(FractionWithin(ratios, 0.7, 1.4), 0.9);

  // Basin contents and bond-point densities (bonds by their two ends).
  const auto contentSigmas = Column(dir.File("one_basins.csv"), "content_sigma [e]");
  ASSERT_EQ(contentSigmas.size(), 2u);
  for (const auto& [label, value] : contentSigmas) {
    ASSERT_EQ(contents[label].Count(), kDraws) << label;
    EXPECT_NEAR(value / contents[label].Sigma(), 1.05, 0.35) << label;
  }
  for (size_t k = 0; k < bondSigmas.size(); ++k) {
    // A weak bond's point is not found in every draw.
    ASSERT_GE(bonds[k].Count(), kDraws / 2) << "bond " << k;
    EXPECT_NEAR(bondSigmas[k].value / bonds[k].Sigma(), 1.05, 0.35) << "bond " << k;
  }
}

TEST(UncertaintyCalibration, BasinSigmasShrinkWithTheDataSigma) {
  TempDir dir;
  const std::vector<Reflection> model = ModelReflections();
  WriteDataSet(dir.File("full.mem"), model, kDataSeed, 0, 1.0);
  WriteDataSet(dir.File("half.mem"), model, kDataSeed, 0, 0.5);
  WriteCondition(dir, "full", 20);
  WriteCondition(dir, "half", 20);
  RunAll(dir, {"full", "half"});
  // With members the noise level is theirs.
  EXPECT_NE(ReadTextFile(dir.File("full_analysis.txt")).find("standard deviation of the density over the members"),
            std::string::npos);
  const auto full = Column(dir.File("full_basins.csv"), "content_sigma [e]");
  const auto half = Column(dir.File("half_basins.csv"), "content_sigma [e]");
  ASSERT_EQ(full.size(), 2u);
  for (const auto& [label, value] : full) {
    ASSERT_EQ(half.count(label), 1u) << label;
    EXPECT_GT(value, 0.0) << label;
    EXPECT_LT(half.at(label), 0.75 * value) << label;
  }
}

}  // namespace
