// What a data set gets when its files leave something out: the grid from
// the data's d_min when no resolution is given, and F(000) from the species
// when the data file gives none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "DataSetTestSupport.h"
#include "chemistry/ElementTable.h"
#include "dataset/DefaultGrid.h"
#include "run/ProgramDirectory.h"
#include "run/TestMessageCapture.h"
#include "settings/MapModelKeywords.h"

using namespace oska_test;

namespace {

struct Loaded {
  std::unique_ptr<MEMData3D> data;
  bool ok = false;
  std::string messages;
};

// An orthorhombic P 1 cell; `total` an _exptl_crystal_F_000 line or "".
std::string AmplitudeFile(const std::string& total, const std::string& rows) {
  return "data_x\n_cell_length_a 7.3\n_cell_length_b 8.1\n_cell_length_c 9.7\n"
         "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n" +
         total +
         "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_meas\n_refln_F_sigma\n"
         "_refln_A_calc\n_refln_B_calc\n" +
         rows;
}

// Two low-order reflections and one at high order: d_min is that of 9 0 0.
const char kRows[] =
    "1 1 0 10.0 0.2 10.0 0.0\n"
    "0 2 1 12.0 0.2 -11.0 0.0\n"
    "9 0 0 3.0 0.2 3.0 0.0\n";

Loaded LoadFcf(const TempDir& dir, const std::string& text, void (*prepare)(MEMData3D&) = nullptr) {
  Loaded result;
  result.data = NewDataSet(dir, "x.fcf", text);
  if (prepare != nullptr) prepare(*result.data);
  MessageCapture capture;
  result.ok = result.data->Load();
  result.messages = capture.text();
  return result;
}

bool OnlySmallPrimes(int n) {
  for (int p : {2, 3, 5, 7, 11})
    while (n % p == 0) n /= p;
  return n == 1;
}

}  // namespace

TEST(DefaultGrid, SpacingIsAFifthOfDminWithinItsBounds) {
  struct Case {
    double dMin;
    double spacing;
  };
  const Case cases[] = {
      {0.8, 0.16},                 // the usual organic crystal
      {0.5, 0.1},                  // high-resolution data
      {0.2, kMinDefaultVoxel},     // never finer than the lower bound
      {2.5, kMaxDefaultVoxel},     // nor coarser than the upper one
      {0.0, kFallbackVoxel},       // no d_min known
      {NAN, kFallbackVoxel},       // nor from nonsense
      {INFINITY, kFallbackVoxel},  // (a cell of 000 reflections only)
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(DefaultVoxelSpacing(c.dMin), c.spacing) << c.dMin;
}

// The divisions must still suit the symmetry (multiples of its base), hold
// no prime above 11, and not drift far from the requested spacing.
TEST(DefaultGrid, DivisionsAreFftFriendlyMultiplesOfTheSymmetrysBase) {
  UseProgramTables();
  struct Case {
    int group;
    float cell[6];
    double spacing;
  };
  const Case cases[] = {
      {1, {5.2f, 6.8f, 9.7f, 90, 90, 90}, 0.2},          // P 1: 26 = 2 x 13 -> 28, 34 = 2 x 17 -> 36
      {14, {10.3f, 6.9f, 13.3f, 90, 101.5f, 90}, 0.19},  // P 21/c: even b, c
      {194, {7.09f, 7.09f, 13.1f, 90, 90, 120}, 0.17},   // P 63/mmc: a and b coupled, base 6 on c
      {227, {5.43f, 5.43f, 5.43f, 90, 90, 90}, 0.13},    // F d -3 m: base 4 on every axis
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    UnitCell cell;
    float parameters[6];
    for (int k = 0; k < 6; ++k) parameters[k] = c.cell[k];
    ASSERT_TRUE(cell.ComputeBasis(parameters));
    for (int k = 0; k < 6; ++k) cell.cell_[k] = parameters[k];
    if (c.group != 1) {
      ASSERT_NE(cell.SetGroup(c.group, 1), 0);
      cell.BuildOperators();
    }
    int base[3], plain[3], grid[3];
    cell.GridDivisions(base, 1e10);
    cell.GridDivisions(plain, c.spacing);
    FftFriendlyDivisions(cell, c.spacing, grid);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(grid[k] % base[k], 0) << "axis " << k;
      EXPECT_TRUE(OnlySmallPrimes(grid[k] / base[k])) << grid[k] << " on axis " << k;
      EXPECT_GE(grid[k], plain[k]);
      EXPECT_LE(c.cell[k] / c.spacing, grid[k] * 1.1) << "axis " << k;
      EXPECT_GE(c.cell[k] / c.spacing, grid[k] * 0.75) << "axis " << k;
    }
    if (c.group == 1) {
      EXPECT_EQ(grid[0], 28);
      EXPECT_EQ(grid[1], 36);
      EXPECT_EQ(grid[2], 48);
    }
    if (c.group == 194) {
      EXPECT_EQ(grid[0], grid[1]);
    }
  }
}

// Without a resolution the grid follows the data: a fifth of d_min; with
// one, the old rule for that spacing.
TEST(DefaultGrid, WithoutResolutionTheGridFollowsTheDataAndIsAnnounced) {
  UseProgramTables();
  TempDir dir;
  const Loaded automatic = LoadFcf(dir, AmplitudeFile("_exptl_crystal_F_000 100\n", kRows));
  ASSERT_TRUE(automatic.ok) << automatic.messages;
  const MEMData& data = *automatic.data;
  const double dMin = 7.3 / 9.0;
  EXPECT_EQ(data.gridOrigin_, GridOrigin::kDataDmin);
  EXPECT_NEAR(data.dMin_, dMin, 1e-5);
  for (int k = 0; k < 3; ++k) {
    const double spacing = data.cell_.cell_[k] / data.gridSize_[k];
    EXPECT_LE(spacing, data.dMin_ / kVoxelsPerDmin * (1.0 + 1e-6)) << "axis " << k;
    EXPECT_GT(spacing, 0.75 * dMin / kVoxelsPerDmin) << "axis " << k;
  }
  char line[160];
  std::snprintf(line, sizeof line, "Grid %d x %d x %d (voxel ", data.gridSize_[0], data.gridSize_[1],
                data.gridSize_[2]);
  EXPECT_NE(automatic.messages.find(line), std::string::npos) << automatic.messages;
  EXPECT_NE(automatic.messages.find(", from d_min 0.81 A): "), std::string::npos) << automatic.messages;

  const Loaded pinned = LoadFcf(dir, AmplitudeFile("_exptl_crystal_F_000 100\n", kRows),
                                [](MEMData3D& d) { d.settings_.resolution_ = 0.1; });
  ASSERT_TRUE(pinned.ok) << pinned.messages;
  int old[3];
  pinned.data->cell_.GridDivisions(old, 0.1f);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(pinned.data->gridSize_[k], old[k]);
  EXPECT_EQ(pinned.data->gridOrigin_, GridOrigin::kResolution);
  EXPECT_NE(pinned.messages.find("(voxel 0.10 A, from resolution 0.1 A): "), std::string::npos) << pinned.messages;
}

// An unobserved reflection is measured too: it sets d_min as well.
TEST(DefaultGrid, UnobservedReflectionsCountForDmin) {
  UseProgramTables();
  TempDir dir;
  const std::string rows = std::string(kRows) + "0 0 16 0.1 0.2 0.5 0.0\n";  // |F| < 3 sigma
  const Loaded loaded = LoadFcf(dir, AmplitudeFile("_exptl_crystal_F_000 100\n", rows));
  ASSERT_TRUE(loaded.ok) << loaded.messages;
  EXPECT_EQ(loaded.data->unobservedCount_, 1);
  EXPECT_NEAR(loaded.data->dMin_, 9.7 / 16.0, 1e-5);
}

// F(000) of an amplitude file that gives none comes from the species; the
// file's own value wins; neither leaves it 0 (the run is refused later).
TEST(SpeciesTotal, FromTheSpeciesOnlyWhenTheDataFileGivesNone) {
  UseProgramTables();
  struct Case {
    const char* name;
    const char* total;  // the file's F(000) line
    bool species;       // C 24 H 44 O 22 in the condition file
    bool neutron;       // prior_model_beam neutron
    double expected;    // F(000)
    bool fromSpecies;
  };
  // Sucrose: 24 x 6 + 44 x 1 + 22 x 8 electrons; bc 6.646, -3.739, 5.803 fm.
  const double lengths = 24 * 6.646 + 44 * -3.739 + 22 * 5.803;
  const Case cases[] = {
      {"x-ray, no F(000) in the file", "", true, false, 364.0, true},
      {"neutron, no F(000) in the file", "", true, true, lengths, true},
      {"the file's F(000) wins", "_exptl_crystal_F_000 400\n", true, false, 400.0, false},
      {"neither", "", false, false, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Loaded loaded;
    loaded.data = NewDataSet(dir, "x.fcf", AmplitudeFile(c.total, kRows));
    MEMData3D& data = *loaded.data;
    data.settings_.resolution_ = 0.5;
    if (c.species) {
      LoadElementTable(ProgramDirectory());
      data.AddSpecies("C", 24);
      data.AddSpecies("H", 44);
      data.AddSpecies("O", 22);
    }
    if (c.neutron) data.settings_.priorModelBeam_ = kModelBeamNeutron;
    MessageCapture capture;
    ASSERT_TRUE(data.Load()) << capture.text();
    EXPECT_NEAR(data.totalScattering_[0], c.expected, 1e-9);
    EXPECT_EQ(data.totalScattering_[1], 0.0);
    EXPECT_EQ(data.totalScatteringSource_ == TotalScatteringSource::kSpecies, c.fromSpecies);
    EXPECT_EQ(capture.text().find("The data file gives no F(000)") != std::string::npos, c.fromSpecies)
        << capture.text();
  }
}
