// The MEM data set file (.mem, .mep): blocks, counts, totals and species
// lines, the grid, and what Load derives from the group.
#include <gtest/gtest.h>

#include <cmath>

#include "DataSetTestSupport.h"
#include "run/FileType.h"

using namespace oska_test;

namespace {

// The cell is orthogonal with volume 5 x 6 x 7 = 210 cubic angstrom; the voxel-volume checks
// divide this by the voxel count.
const char kCell[] = "5 6 7 90 90 90";

}  // namespace

TEST(MemFile, ReadsEveryBlockWithCountsEqualToRecords) {
  TempDir dir;
  // The file announces 3 isolated reflections and the third line is short, so 2 are kept. It has
  // two groups: three members sharing the value 40 with sigma 2 (inverse 0.5), then one member
  // with 30 and sigma 4 (inverse 0.25). It announces 2 unobserved reflections and the second has
  // four numbers, so 1 is kept. The records total 2 + 4 + 1 = 7, matching dSdFReal_; dCdA_ has 6,
  // the 2 isolated plus the 4 grouped.
  const std::string blocks =
      "3\n"
      "1.6 0 -1.5 10.123456789 2 0.5\n"  // values beyond float precision
      "0 1 0 5 1 0.25 99\n"              // a seventh number has no effect
      "0 0 1 5 1\n"                      // too few numbers: skipped
      "2\n"
      "3\n"
      "1 1 0 40 2\n"  // one five-number line for a group of three
      "1 1 1\n"
      "-1 1 0\n"
      "1\n"
      "2 0 0 30 4\n"
      "2\n"
      "0 0 2\n"
      "0 0 3 9\n";  // not exactly three numbers: skipped
  bool loaded = false;
  std::string messages;
  // The group line "1 1 8 8 8" gives the 8 x 8 x 8 grid behind 210 / 512, and the totals line
  // "123.5 0.25" is checked against totalScattering_ and lambda below.
  auto data = LoadDataFile(dir, "a.mem", MemFile(kCell, "1 1 8 8 8", "123.5 0.25", blocks), loaded, messages);
  ASSERT_TRUE(loaded) << messages;
  EXPECT_STREQ(data->title_, "Test data set");
  EXPECT_EQ(data->isolatedCount_, 2);
  EXPECT_EQ(data->groupSizes_, (std::vector<int>{3, 1}));
  EXPECT_EQ(data->groupedCount_, 4);
  EXPECT_EQ(data->groupCount_, 2);
  EXPECT_EQ(data->unobservedCount_, 1);
  EXPECT_EQ(data->forbiddenCount_, 0);
  EXPECT_TRUE(data->CountsMatchList());
  // Each group's value and inverse sigma come from its one five-number line, not from the later
  // member lines.
  EXPECT_EQ(data->groupValues_, (std::vector<double>{40.0, 30.0}));
  EXPECT_EQ(data->groupInvSigmas_, (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(data->groupFlags_, (std::vector<int>{0, 0}));
  EXPECT_EQ(data->groupCalc_.size(), 2u);
  EXPECT_EQ(data->dSdFReal_.size(), 7u);
  EXPECT_EQ(data->dCdA_.size(), 6u);

  // Indices round as floor(x + 0.5): 1.6 -> 2, -1.5 -> -1.
  EXPECT_EQ(OwnIndices(*data, 0), (std::array<int, 3>{2, 0, -1}));
  EXPECT_DOUBLE_EQ(data->Reflection(0)->fObs_[0], 10.123456789);
  EXPECT_DOUBLE_EQ(data->Reflection(0)->fObs_[1], 2.0);  // P 1 keeps imaginary parts
  // invSigma_ is the inverse of the sixth number: 1 / 0.5 = 2 and 1 / 0.25 = 4.
  EXPECT_DOUBLE_EQ(data->Reflection(0)->invSigma_, 2.0);
  EXPECT_DOUBLE_EQ(data->Reflection(1)->invSigma_, 4.0);
  // Records 2 to 4 are the first group's members. They hold no value of their own, so fObs_ stays
  // 0 and the group's 40 is kept in groupValues_.
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(data->Reflection(i)->invSigma_, 0.5) << i;  // all members share the group's sigma
    EXPECT_DOUBLE_EQ(data->Reflection(i)->fObs_[0], 0.0);
  }
  // Record 6 is the kept unobserved reflection; its line has only indices, so invSigma_ is 0.
  EXPECT_EQ(OwnIndices(*data, 6), (std::array<int, 3>{0, 0, 2}));
  EXPECT_DOUBLE_EQ(data->Reflection(6)->invSigma_, 0.0);

  // The first totals number becomes totalScattering_[0] and the second becomes both lambda_ and
  // initialLambda_; totalScattering_[1] stays 0.
  EXPECT_DOUBLE_EQ(data->totalScattering_[0], 123.5);
  EXPECT_DOUBLE_EQ(data->totalScattering_[1], 0.0);
  EXPECT_DOUBLE_EQ(data->settings_.lambda_, 0.25);
  EXPECT_DOUBLE_EQ(data->settings_.initialLambda_, 0.25);
  // 210 / 512 = 0.41015625 for the 8 x 8 x 8 grid.
  EXPECT_NEAR(data->voxelVolume_, 210.0 / 512.0, 1e-4);
}

// A zero grid on the group line makes Load derive it from resolution_, dividing each edge by the
// spacing: 5 / 0.5 = 10, 6 / 0.5 = 12 and 7 / 0.5 = 14.
TEST(MemFile, GridZeroZeroZeroIsChosenForTheResolution) {
  struct Case {
    double resolution;
    bool loaded;
    std::array<int, 3> grid;
  };
  const Case cases[] = {
      {0.5, true, {10, 12, 14}},   // 5, 6 and 7 angstrom at 0.5 angstrom
      {1.0e-3, false, {0, 0, 0}},  // 5000 or more voxels per axis could never be allocated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolution);
    TempDir dir;
    auto data = NewDataSet(dir, "g.mem", MemFile(kCell, "1 1 0 0 0", "10 0", "0\n0\n0\n"));
    // resolution_ is set after NewDataSet and before Load, since its value decides the grid Load
    // builds.
    data->settings_.resolution_ = c.resolution;
    MessageCapture capture;
    ASSERT_EQ(data->Load(), c.loaded) << capture.text();
    if (!c.loaded) {
      EXPECT_NE(capture.text().find("is too large"), std::string::npos) << capture.text();
      continue;
    }
    EXPECT_EQ((std::array<int, 3>{data->gridSize_[0], data->gridSize_[1], data->gridSize_[2]}), c.grid);
    // 210 / (10 x 12 x 14) = 210 / 1680 = 0.125.
    EXPECT_NEAR(data->voxelVolume_, 210.0 / (10 * 12 * 14), 1e-6);
  }
}

TEST(MemFile, AnEmptyFileKeepsTheDefaults) {
  TempDir dir;
  bool loaded = false;
  std::string messages;
  auto data = LoadDataFile(dir, "empty.mem", "", loaded, messages);
  EXPECT_TRUE(loaded);
  EXPECT_STREQ(data->title_, "MEM data calculated by OSKA.");
  EXPECT_EQ(data->reflections_.size(), 0u);
  EXPECT_TRUE(data->CountsMatchList());
}

TEST(MepFile, SpeciesLineGivesSymbolsAndCountsAndPrintsEachToken) {
  struct Case {
    const char* line;
    std::vector<std::string> symbols;
    std::vector<double> counts;
    std::vector<int> atomicNumbers;
    const char* printed;
  };
  // A comma separates species and a blank separates a symbol from its count. An unknown symbol
  // such as O2 gets atomic number 0 and count 0. Quotes around a token are dropped, so 'Al 4'
  // reads as Al with 4.
  const Case cases[] = {
      {"Si 1, O 2", {"Si", "O"}, {1, 2}, {14, 8}, "Si 1\n O 2\n"},
      // Written without a blank, O2 is a two-character symbol and no count.
      {"Si 1, O2", {"Si", "O2"}, {1, 0}, {14, 0}, "The species O2 has no number of atoms; 0 atoms are used.\n"},
      {"Fe 3,'Al 4'", {"Fe", "Al"}, {3, 4}, {26, 13}, "Fe 3\nAl 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    bool loaded = false;
    std::string messages;
    auto data = LoadDataFile(dir, "s.mep", MemFile(kCell, "1 1 8 8 8", c.line, "1\n1 0 0 100 0 1\n0\n0\n"), loaded,
                             messages);
    ASSERT_TRUE(loaded) << messages;
    // A .mep name with a species line gives kFileTypeMep and intensityData_ 1.
    EXPECT_EQ(data->settings_.fileType_, kFileTypeMep);
    EXPECT_EQ(data->settings_.intensityData_, 1);
    ASSERT_EQ(data->species_.size(), c.symbols.size());
    for (size_t i = 0; i < c.symbols.size(); ++i) {
      EXPECT_EQ(std::string(data->species_[i]->symbol_), c.symbols[i]);
      EXPECT_EQ(data->species_[i]->atomicNumber_, c.atomicNumbers[i]);
    }
    EXPECT_EQ(data->speciesCounts_, c.counts);
    EXPECT_NE(messages.find(c.printed), std::string::npos) << messages;
  }
}

// In a .mep file, a totals line that begins with a number gives kFileTypeMemTwoDensities. Its
// numbers fill both totalScattering_ entries and lambda_, and no scale is fitted, so scale_ stays
// 1 and the value 100 is kept.
TEST(MepFile, TotalsLineStartingWithANumberIsTwoDensityDataAndNotRescaled) {
  TempDir dir;
  bool loaded = false;
  std::string messages;
  auto data = LoadDataFile(dir, "n.mep", MemFile(kCell, "1 1 8 8 8", "50 -3 0.5", "1\n1 0 0 100 0 1\n0\n0\n"),
                           loaded, messages);
  ASSERT_TRUE(loaded) << messages;
  EXPECT_EQ(data->settings_.fileType_, kFileTypeMemTwoDensities);
  EXPECT_DOUBLE_EQ(data->totalScattering_[0], 50.0);
  EXPECT_DOUBLE_EQ(data->totalScattering_[1], -3.0);
  EXPECT_DOUBLE_EQ(data->settings_.lambda_, 0.5);
  EXPECT_EQ(messages.find("scale="), std::string::npos) << messages;
  EXPECT_DOUBLE_EQ(data->settings_.scale_, 1.0);
  // Looked up at index forbiddenCount_, the file's one reflection must still hold 100.
  const size_t first = static_cast<size_t>(data->forbiddenCount_);
  EXPECT_DOUBLE_EQ(data->Reflection(first)->fObs_[0], 100.0);
}

TEST(Load, CentrosymmetricGroupsDropImaginaryParts) {
  struct Case {
    const char* group;
    int centricity;
    double imaginary;
  };
  // Group 2 gives centricity 2 and sets the imaginary part 3 of reflection "1 2 3 4 3 1" to 0;
  // group 1 gives centricity 1 and keeps 3.
  const Case cases[] = {{"2 1 8 8 8", 2, 0.0}, {"1 1 8 8 8", 1, 3.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    TempDir dir;
    bool loaded = false;
    std::string messages;
    auto data = LoadDataFile(dir, "c.mem", MemFile("5 6 7 80 85 95", c.group, "10 0", "1\n1 2 3 4 3 1\n0\n0\n"),
                             loaded, messages);
    ASSERT_TRUE(loaded) << messages;
    EXPECT_EQ(data->centricity_, c.centricity);
    EXPECT_DOUBLE_EQ(data->Reflection(0)->fObs_[1], c.imaginary);
  }
}

// latticePoints_ follows both the group number and its setting: group 166 has 3 points with
// setting 1 and 1 with setting 2.
TEST(Load, LatticePointsFollowTheSymbolAndTheSetting) {
  struct Case {
    const char* cell;
    const char* group;
    int latticePoints;
  };
  const Case cases[] = {
      {"5 5 5 90 90 90", "225 1 8 8 8", 4},     // F m -3 m
      {"5 5 5 90 90 90", "229 1 8 8 8", 2},     // I m -3 m
      {"5 6 7 90 100 90", "12 1 8 8 8", 2},     // C 2/m
      {"5 5 12 90 90 120", "166 1 6 6 12", 3},  // R -3 m, hexagonal axes
      {"5 5 5 80 80 80", "166 2 8 8 8", 1},     // R -3 m, rhombohedral axes
      {"5 6 7 90 100 90", "14 1 8 8 8", 1},     // P 21/c
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    TempDir dir;
    bool loaded = false;
    std::string messages;
    // The blocks hold only zero counts, so just the cell and group line matter here.
    auto data = LoadDataFile(dir, "l.mem", MemFile(c.cell, c.group, "10 0", "0\n0\n0\n"), loaded, messages);
    ASSERT_TRUE(loaded) << messages;
    EXPECT_EQ(data->latticePoints_, c.latticePoints);
  }
}
