// CIF reflection files: the symmetry loop in both spellings and layouts,
// cell, F(000), columns in any order, the F and F^2 forms of one
// measurement, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "DataSetTestSupport.h"
#include "run/TestMessageCapture.h"

using namespace oska_test;

namespace {

// One load's result: the data set, Load's return value and the text printed during it.
struct Loaded {
  std::unique_ptr<MEMData3D> data;
  bool ok = false;
  std::string messages;
};

// Loads `text` as an .fcf file after `prepare` has set up the data set.
Loaded LoadFcf(const TempDir& dir, const std::string& text, bool intensity,
               const std::function<void(MEMData3D&)>& prepare = nullptr) {
  Loaded result;
  result.data = NewDataSet(dir, "x.fcf", text, intensity);
  result.data->settings_.resolution_ = 0.5;  // a coarse grid keeps MEM(I) quick
  // prepare runs after the file is written and the settings are made but before Load, so any group
  // or setting it changes is in force while the file is read.
  if (prepare) prepare(*result.data);
  MessageCapture capture;
  result.ok = result.data->Load();
  result.messages = capture.text();
  return result;
}

// Reads a fixture file from the fcf folder of the test-data directory.
std::string Fixture(const std::string& name) {
  return ReadTextFile(std::string(OSKA_TEST_DATA_DIR) + "/fcf/" + name);
}

// A cubic cell of edge 7; callers also cut it off a built file with substr(sizeof kCubicCell - 1),
// the -1 dropping the terminating zero from the count.
const char kCubicCell[] =
    "_cell_length_a 7\n_cell_length_b 7\n_cell_length_c 7\n"
    "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n";

// Columns h k l, F, sigma(F), then A and B of the calculated structure factor; each row must give
// seven values.
std::string AmplitudeLoop(const std::string& rows) {
  return std::string(kCubicCell) +
         "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_meas\n_refln_F_sigma\n"
         "_refln_A_calc\n_refln_B_calc\n" +
         rows;
}

// Columns h k l, F^2, sigma(F^2), then the calculated amplitude and phase.
std::string IntensityLoop(const std::string& rows) {
  return std::string(kCubicCell) +
         "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_squared_meas\n"
         "_refln_F_squared_sigma\n_refln_F_calc\n_refln_phase_calc\n" +
         rows;
}

// Linear search by the record's own indices; nullptr when no record carries them, which the
// callers assert against.
const StructureFactorOSKA* Find(const MEMData& data, int h, int k, int l) {
  for (size_t i = 0; i < data.reflections_.size(); ++i) {
    if (OwnIndices(data, i) == std::array<int, 3>{h, k, l}) return data.Reflection(i);
  }
  return nullptr;
}

}  // namespace

TEST(FcfFile, SymmetryLoopsSelectTheGroupInEverySpellingAndSetting) {
  struct Case {
    const char* file;
    int number;
    int setting;
    const char* symbol;
  };
  const Case cases[] = {
      {"symop_ids_split_loop.fcf", 14, 1, "P 21/c"},           // new spelling, ids, loop_ alone
      {"equiv_pos_ids.fcf", 14, 2, "P 21/n"},                  // old spelling, ids, unquoted
      {"equiv_pos_inline_nonstandard.fcf", 74, 3, "I b m m"},  // loop_ with its tag, y+1 and -z-1/2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const Loaded loaded = LoadFcf(dir, Fixture(c.file), false);
    ASSERT_TRUE(loaded.ok) << loaded.messages;
    EXPECT_EQ(loaded.data->cell_.number_, c.number);
    EXPECT_EQ(loaded.data->cell_.setting_, c.setting);
    EXPECT_STREQ(loaded.data->cell_.symbol_, c.symbol);
    EXPECT_TRUE(loaded.data->CountsMatchList());
    // Besides the group, the load must leave at least one isolated reflection.
    EXPECT_GT(loaded.data->isolatedCount_, 0);
  }
}

TEST(FcfFile, ReadsCellUncertaintiesFtotalAndAmplitudesWithCalculatedPhases) {
  TempDir dir;
  const Loaded loaded = LoadFcf(dir, Fixture("symop_ids_split_loop.fcf"), false);
  ASSERT_TRUE(loaded.ok) << loaded.messages;
  const MEMData& data = *loaded.data;
  // Cell values and their bracketed uncertainties are read separately: the 0.0003 beside 5.1454 is
  // the uncertainty in units of the last decimal.
  EXPECT_FLOAT_EQ(data.cell_.cell_[0], 5.1454f);
  EXPECT_FLOAT_EQ(data.cell_.cellSigma_[0], 0.0003f);
  EXPECT_FLOAT_EQ(data.cell_.cell_[4], 99.23f);
  EXPECT_FLOAT_EQ(data.cell_.cellSigma_[4], 0.01f);
  EXPECT_DOUBLE_EQ(data.totalScattering_[0], 212.0);
  // 1 1 1 has F = 1 < 3 sigma: unobserved.
  EXPECT_EQ(data.isolatedCount_, 3);
  EXPECT_EQ(data.unobservedCount_, 1);
  const StructureFactorOSKA* f002 = Find(data, 0, 0, 2);
  ASSERT_NE(f002, nullptr);
  EXPECT_DOUBLE_EQ(f002->fObs_[0], -60.0);  // the measured amplitude with the sign of A
  // invSigma_ is the reciprocal of sigma(F) = 0.6, about 1.667.
  EXPECT_DOUBLE_EQ(f002->invSigma_, 1.0 / 0.6);
  const StructureFactorOSKA* f111 = Find(data, 1, 1, 1);
  ASSERT_NE(f111, nullptr);
  // The unobserved 1 1 1 is still found in the list, but with invSigma_ 0.
  EXPECT_EQ(f111->invSigma_, 0.0);
}

TEST(FcfFile, WithoutSymmetryLoopTheGroupSetBeforeStays) {
  TempDir dir;
  const Loaded plain = LoadFcf(dir, Fixture("no_symmetry_loop.fcf"), false);
  ASSERT_TRUE(plain.ok) << plain.messages;
  // With no symmetry loop and nothing set before, the group stays number 1.
  EXPECT_EQ(plain.data->cell_.number_, 1);
  const Loaded cubic = LoadFcf(dir, Fixture("no_symmetry_loop.fcf"), false, [](MEMData3D& data) {
    // Group 221 set up before Load must survive the load; the even division along a is checked as
    // its trace on the grid.
    data.cell_.SetGroup(221, 1);
    data.cell_.BuildOperators();
  });
  ASSERT_TRUE(cubic.ok) << cubic.messages;
  EXPECT_EQ(cubic.data->cell_.number_, 221);
  EXPECT_EQ(cubic.data->gridSize_[0] % 2, 0);
}

TEST(FcfFile, IntensityColumnsInMemI) {
  TempDir dir;
  // SCIO is set to 4 before Load; the 2 0 0 row has I = 400 and sigma(I) = 8.
  const Loaded loaded = LoadFcf(dir, IntensityLoop("2 0 0 400 8 19 0\n1 1 0 9 4 3 0\n"), true,
                                [](MEMData3D& data) { data.settings_.scio_ = 4.0f; });
  ASSERT_TRUE(loaded.ok) << loaded.messages;
  const StructureFactorOSKA* f200 = Find(*loaded.data, 2, 0, 0);
  ASSERT_NE(f200, nullptr);
  // The Wilson scale divides the intensities and multiplies 1/sigma; undo it.
  const double scale = loaded.data->settings_.scale_;
  EXPECT_NEAR(f200->fObs_[0] * scale, 400.0, 1e-9);
  // With the scale undone, 1/sigma is sqrt(2) x sqrt(SCIO) / sigma(I) = 1.414 x 2 / 8, about
  // 0.354.
  EXPECT_NEAR(f200->invSigma_ / scale, std::sqrt(2.0) * 2.0 / 8.0, 1e-12);
  // 1 1 0: F = 3, sigma(F) = 4 / (3 sqrt 2) / 2 = 0.47 < F / 3? No: 3 < 3 x 0.47 is false, so observed.
  EXPECT_EQ(loaded.data->isolatedCount_, 2);
}

// One measurement written as F, sigma(F) or as F^2 = F F, sigma(F^2) = 2 F
// sigma(F) gives the same record in a MEM(I) analysis: the square is taken once.
TEST(FcfFile, AmplitudeAndIntensityFormsOfOneMeasurementGiveTheSameRecord) {
  struct Case {
    double f, sigma;
    float scio;
  };
  // Each case: amplitude, its sigma, and the SCIO used for both loads.
  const Case cases[] = {{12.5, 0.25, 1.0f}, {40.0, 0.5, 4.0f}, {3.0, 0.25, 0.25f}, {7.25, 0.5, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    char amplitudeRow[128], intensityRow[128];
    // %.17g writes each double with enough digits to read back the same value, so the two files
    // differ only in form.
    std::snprintf(amplitudeRow, sizeof amplitudeRow, "2 0 0 %.17g %.17g 5 0\n", c.f, c.sigma);
    // For 12.5 and 0.25 the intensity row carries 156.25 and 6.25.
    std::snprintf(intensityRow, sizeof intensityRow, "2 0 0 %.17g %.17g 5 0\n", c.f * c.f, 2.0 * c.f * c.sigma);
    auto prepare = [&c](MEMData3D& data) { data.settings_.scio_ = c.scio; };
    TempDir dir;
    const Loaded amplitude = LoadFcf(dir, AmplitudeLoop(amplitudeRow), true, prepare);
    const std::string intensityText = std::string(kCubicCell) +
                                      "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n"
                                      "_refln_F_squared_meas\n_refln_F_squared_sigma\n_refln_A_calc\n"
                                      "_refln_B_calc\n" +
                                      intensityRow;
    const Loaded intensity = LoadFcf(dir, intensityText, true, prepare);
    ASSERT_TRUE(amplitude.ok && intensity.ok) << amplitude.messages << intensity.messages;
    const StructureFactorOSKA* a = Find(*amplitude.data, 2, 0, 0);
    const StructureFactorOSKA* b = Find(*intensity.data, 2, 0, 0);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(amplitude.data->isolatedCount_, 1);
    // Exact equality: both routes must end in identical records.
    EXPECT_EQ(a->fObs_[0], b->fObs_[0]);
    EXPECT_EQ(a->invSigma_, b->invSigma_);
    EXPECT_EQ(amplitude.data->settings_.scale_, intensity.data->settings_.scale_);
    // And the record is the intensity with sqrt(2) sqrt(SCIO) / sigma(I), Wilson scale undone.
    const double scale = amplitude.data->settings_.scale_;
    EXPECT_NEAR(a->fObs_[0] * scale, c.f * c.f, 1e-9 * c.f * c.f);
    // For f = 40, sigma = 0.5 and SCIO 4: sqrt(8) / 40, about 0.0707.
    EXPECT_NEAR(a->invSigma_ / scale, std::sqrt(2.0 * c.scio) / (2.0 * c.f * c.sigma), 1e-12);
  }
}

TEST(FcfFile, ColumnsInAnyOrderQuotedTokensAndValuesThatCarryOver) {
  TempDir dir;
  // Columns in scrambled order: the first row's quoted 'o k' is one token in the status column,
  // then B = 4, l, k, h = 1, sigma 0.1, F = 10, A = 3.
  const std::string text = std::string(kCubicCell) +
                           "loop_\n_refln_observed_status\n_refln_B_calc\n_refln_index_l\n_refln_index_k\n"
                           "_refln_index_h\n_refln_F_sigma\n_refln_F_meas\n_refln_A_calc\n"
                           "'o k' 4 0 0 1 0.1 10 3\n"
                           "o 4 0 0 2 0.1 20\n";  // no A: 3 carries over
  const Loaded loaded = LoadFcf(dir, text, false);
  ASSERT_TRUE(loaded.ok) << loaded.messages;
  const StructureFactorOSKA* f100 = Find(*loaded.data, 1, 0, 0);
  const StructureFactorOSKA* f200 = Find(*loaded.data, 2, 0, 0);
  ASSERT_TRUE(f100 != nullptr && f200 != nullptr) << loaded.messages;
  // With A = 3 and B = 4 the calculated phase has cosine 0.6 and sine 0.8, so the two components
  // are the measured F times these.
  EXPECT_DOUBLE_EQ(f100->fObs_[0], 10.0 * 0.6);
  EXPECT_DOUBLE_EQ(f100->fObs_[1], 10.0 * 0.8);
  EXPECT_DOUBLE_EQ(f200->fObs_[0], 20.0 * 0.6);
  EXPECT_DOUBLE_EQ(f200->fObs_[1], 20.0 * 0.8);
}

TEST(FcfFile, DamagedFilesEndWithAMessageAndConsistentCounts) {
  struct Case {
    const char* name;
    std::string text;
    bool intensity;
    bool loaded;
    const char* message;
    int observed;
    int unobserved;
  };
  // One clean row is put before each damage, so every loaded case keeps one observed reflection.
  const std::string good = "1 0 0 10 0.1 10 0\n";
  // Damaged lines are counted and dropped while the load goes on; only a MEM(F) file without
  // phases and a file with no measured column are refused. The atom-site loop and the text field
  // holding loop_ must be skipped, leaving the one good row.
  const Case cases[] = {
      {"ends in the middle of a row", AmplitudeLoop(good + "2 0 0 20 0.1 2"), false, true,
       "1 damaged reflection lines", 1, 0},
      {"letters inside numbers and junk rows", AmplitudeLoop(good + "2 0 0 2x0 0.1 20 0\n\x01\x02\x7f junk\n"),
       false, true, "2 damaged reflection lines", 1, 0},
      {"a missing column", AmplitudeLoop(good + "2 0 0 20 0.1 20\n"), false, true, "1 damaged reflection lines", 1,
       0},
      {"a 10,000 character line", AmplitudeLoop(good + "2 0 0 20 0.1 20 0" + std::string(10000, ' ') + "9\n"),
       false, true, "1 damaged reflection lines", 1, 0},
      {"zero, negative and non-finite sigmas",
       AmplitudeLoop(good + "2 0 0 20 0 20 0\n3 0 0 20 -1 20 0\n4 0 0 20 nan 20 0\n4 0 0 inf 1 20 0\n"), false,
       true, "2 reflections with a standard uncertainty that is zero, negative or not finite", 1, 2},
      {"zero sigma of an intensity", IntensityLoop("1 0 0 100 1 10 0\n2 0 0 100 0 10 0\n"), true, true,
       "1 reflections with a standard uncertainty that is zero", 1, 1},
      {"no calculated structure factor", AmplitudeLoop(good + "2 0 0 20 0.1 0 0\n"), false, true,
       "1 reflections have no calculated structure factor", 1, 1},
      {"MEM(F) without phases",
       std::string(kCubicCell) + "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n"
                                 "_refln_F_squared_calc\n_refln_F_squared_meas\n_refln_F_squared_sigma\n"
                                 "_refln_observed_status\n1 0 0 100 101 2 o\n",
       false, false, "A MEM(F) analysis needs the calculated phases", 0, 0},
      {"no measured values",
       std::string(kCubicCell) + "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_calc\n1 0 0 3\n",
       true, false, "has no measured values", 0, 0},
      {"a loop of atom sites gives no reflections",
       std::string(kCubicCell) +
           "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
           "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n_atom_site_occupancy\n"
           "_atom_site_type_symbol\nZr1 0.1 0.2 0.3 0.01 1 Zr\nO1 0.3 0.2 0.1 0.01 1 O\n" +
           AmplitudeLoop(good).substr(sizeof kCubicCell - 1),
       false, true, "", 1, 0},
      {"a text field with loop_ inside",
       std::string(kCubicCell) + ";\nloop_\n_refln_index_h\n;\n" +
           AmplitudeLoop(good).substr(sizeof kCubicCell - 1),
       false, true, "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Loaded loaded = LoadFcf(dir, c.text, c.intensity);
    EXPECT_EQ(loaded.ok, c.loaded) << loaded.messages;
    // An empty message means no particular message is required.
    if (*c.message != '\0') {
      EXPECT_NE(loaded.messages.find(c.message), std::string::npos) << loaded.messages;
    }
    // Refused loads end here; the count checks apply only to loads that succeeded.
    if (!c.loaded) continue;
    const MEMData& data = *loaded.data;
    EXPECT_TRUE(data.CountsMatchList());
    EXPECT_EQ(data.isolatedCount_, c.observed);
    if (!c.intensity) {
      EXPECT_EQ(data.unobservedCount_, c.unobserved);  // MEM(I) adds the grid's own
    }
    // No record left in the list may carry a NaN or infinite value.
    for (size_t i = 0; i < data.reflections_.size(); ++i) {
      EXPECT_TRUE(std::isfinite(data.Reflection(i)->invSigma_));
      EXPECT_TRUE(std::isfinite(data.Reflection(i)->fObs_[0]));
    }
  }
}

TEST(FcfFile, ALoopAfterTheReflectionsIsStillRead) {
  TempDir dir;
  // A symmetry loop placed after the reflection loop, listing identity and inversion.
  const Loaded loaded = LoadFcf(
      dir,
      AmplitudeLoop("1 0 0 10 0.1 10 0\n") + "loop_\n_space_group_symop_operation_xyz\n'x, y, z'\n'-x, -y, -z'\n",
      false);
  ASSERT_TRUE(loaded.ok) << loaded.messages;
  // Those two operators make group 2, found although the loop came last.
  EXPECT_EQ(loaded.data->cell_.number_, 2);
  EXPECT_EQ(loaded.data->isolatedCount_, 1);
}
