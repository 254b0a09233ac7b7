// The keywords of the density analysis in a condition file: what each line
// sets, and arguments that are refused with a message and change nothing.
#include <gtest/gtest.h>

#include <string>

#include "ConditionLines.h"
#include "support/TestSupport.h"

using oska_test::TempDir;

namespace {

using Read = oska_test::ConditionRead;

// Writes the lines into a condition file in `dir` and reads it with the shared helper, which also
// returns the settings and any messages printed.
Read ReadLines(const TempDir& dir, const std::string& lines) { return oska_test::ReadConditionLines(dir, lines); }

// One table row: the condition lines, the analysis settings expected after reading them, and
// whether some message is expected. A refused argument must leave the default in its field.
struct KeywordCase {
  const char* name;
  const char* lines;
  bool enabled;
  double threshold;
  bool relative;
  double bondMax;
  // The expected number of analysis lines; the trailing underscore keeps it apart from the `lines`
  // text above.
  size_t lines_;
  size_t sections;
  bool complains;
};

class AnalysisKeyword : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(AnalysisKeyword, SetsTheAnalysisSettings) {
  TempDir dir;
  const KeywordCase& c = GetParam();
  const Read read = ReadLines(dir, c.lines);
  // `ok` must hold even for the refused arguments, as they only print a message and do not make
  // the read fail.
  ASSERT_TRUE(read.ok);
  const AnalysisSettings& a = read.settings.analysis_;
  EXPECT_EQ(a.enabled, c.enabled);
  EXPECT_DOUBLE_EQ(a.threshold, c.threshold);
  EXPECT_EQ(a.thresholdRelative, c.relative);
  EXPECT_DOUBLE_EQ(a.bondMax, c.bondMax);
  EXPECT_EQ(a.lines.size(), c.lines_);
  EXPECT_EQ(a.sections.size(), c.sections);
  // Only whether something was printed is checked, not its wording; the messages are streamed so a
  // failure shows them.
  EXPECT_EQ(!read.messages.empty(), c.complains) << read.messages;
}

// The values that fields keep when their keyword is absent or refused.
constexpr double kRel = kDefaultRelativeThreshold, kBond = kDefaultBondMax;

// The last "analysis" line wins and the bare keyword turns it on. A plain threshold is absolute, a
// "%" makes it a relative fraction (2.5% gives 0.025). A line takes six coordinates plus an
// optional point count, and one point is refused. A section takes three points and a count, or hkl
// with three indices and an offset; hkl 0 0 0 is refused. The lambda gives each instance the case
// name, so the names must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Lines, AnalysisKeyword,
    ::testing::Values(
        KeywordCase{"Absent", "", false, kRel, true, kBond, 0, 0, false},
        KeywordCase{"On", "analysis on", true, kRel, true, kBond, 0, 0, false},
        KeywordCase{"Alone", "ANALYSIS", true, kRel, true, kBond, 0, 0, false},
        KeywordCase{"OnThenOff", "analysis on\nanalysis off", false, kRel, true, kBond, 0, 0, false},
        KeywordCase{"UnknownSwitch", "analysis maybe", false, kRel, true, kBond, 0, 0, true},
        KeywordCase{"AbsoluteThreshold", "analysis_threshold 0.5", false, 0.5, false, kBond, 0, 0, false},
        KeywordCase{"PercentThreshold", "analysis_threshold = 2.5%", false, 0.025, true, kBond, 0, 0, false},
        KeywordCase{"NegativeThreshold", "analysis_threshold -1", false, kRel, true, kBond, 0, 0, true},
        KeywordCase{"ThresholdWithTrailingWord", "analysis_threshold 3 e", false, kRel, true, kBond, 0, 0, true},
        KeywordCase{"BondMax", "analysis_bond_max 2.8", false, kRel, true, 2.8, 0, 0, false},
        KeywordCase{"BondMaxZero", "analysis_bond_max 0", false, kRel, true, kBond, 0, 0, true},
        KeywordCase{"BondMaxHuge", "analysis_bond_max 1e6", false, kRel, true, kBond, 0, 0, true},
        KeywordCase{"TwoLines", "analysis_line 0 0 0 1 1 1\nanalysis_line -0.5 0 0 0.5 0 0 51", false, kRel, true,
                    kBond, 2, 0, false},
        KeywordCase{"LineTooShort", "analysis_line 0 0 0 1 1", false, kRel, true, kBond, 0, 0, true},
        KeywordCase{"LineOnePoint", "analysis_line 0 0 0 1 1 1 1", false, kRel, true, kBond, 0, 0, true},
        KeywordCase{"SectionThreePoints", "analysis_section 0 0 0 1 0 0 0 1 0 64", false, kRel, true, kBond, 0, 1,
                    false},
        KeywordCase{"SectionPlane", "analysis_section hkl 1 1 0 0.25", false, kRel, true, kBond, 0, 1, false},
        KeywordCase{"SectionPlaneZero", "analysis_section hkl 0 0 0", false, kRel, true, kBond, 0, 0, true},
        KeywordCase{"SectionTooFewNumbers", "analysis_section 0 0 0 1 0 0", false, kRel, true, kBond, 0, 0, true}),
    [](const ::testing::TestParamInfo<KeywordCase>& info) { return std::string(info.param.name); });

TEST(AnalysisKeyword, LineAndSectionKeepTheirCoordinates) {
  TempDir dir;
  // The trailing 11 is the line's point count; the model path is given relative to the condition
  // file.
  const Read read = ReadLines(dir,
                              "analysis_line -0.25 0.5 0 0.75 0.5 1 11\n"
                              "analysis_section hkl 0 0 2 0.5\n"
                              "analysis_model models/m.cif");
  ASSERT_EQ(read.settings.analysis_.lines.size(), 1u);
  const AnalysisLine& line = read.settings.analysis_.lines.front();
  EXPECT_DOUBLE_EQ(line.from[0], -0.25);
  EXPECT_DOUBLE_EQ(line.to[2], 1.0);
  // The end points are kept as written, sign included.
  EXPECT_EQ(line.points, 11);
  // The plane 2z = 0.5, halfway between two (0 0 2) planes: z = 0.25 for
  // the origin and both axes.
  const AnalysisSection& section = read.settings.analysis_.sections.front();
  EXPECT_DOUBLE_EQ(section.origin[2], 0.25);
  EXPECT_DOUBLE_EQ(section.along[2], 0.25);
  EXPECT_DOUBLE_EQ(section.across[2], 0.25);
  // The model path is resolved against the folder of the condition file.
  EXPECT_EQ(read.settings.analysis_.modelPath, dir.path() + "/models/m.cif");
}

// One table row for the uncertainty keywords: the lines, the expected member count and seed, and
// whether a message is expected.
struct UncertaintyCase {
  const char* name;
  const char* lines;
  int members;
  unsigned long long seed;
  bool complains;
};

class UncertaintyKeyword : public ::testing::TestWithParam<UncertaintyCase> {};

TEST_P(UncertaintyKeyword, SetsMembersAndSeed) {
  TempDir dir;
  const UncertaintyCase& c = GetParam();
  const Read read = ReadLines(dir, c.lines);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.settings.analysis_.uncertaintyMembers, c.members);
  // The seed is an unsigned 64-bit value, so the cases below can use its whole range.
  EXPECT_EQ(read.settings.analysis_.uncertaintySeed, c.seed);
  EXPECT_EQ(!read.messages.empty(), c.complains) << read.messages;
}

constexpr unsigned long long kSeed = kDefaultUncertaintySeed;

// The keyword ignores case and the last line wins, so a later 0 turns the members off. A negative
// count, 100000, or a non-whole number is refused and leaves 0. The seed 18446744073709551615
// (2^64 - 1) is kept, while one more overflows and leaves the default seed, as does a word.
INSTANTIATE_TEST_SUITE_P(
    Lines, UncertaintyKeyword,
    ::testing::Values(UncertaintyCase{"Absent", "", 0, kSeed, false},
                      UncertaintyCase{"Twenty", "UNCERTAINTY 20", 20, kSeed, false},
                      UncertaintyCase{"Off", "uncertainty 20\nuncertainty 0", 0, kSeed, false},
                      UncertaintyCase{"Negative", "uncertainty -3", 0, kSeed, true},
                      UncertaintyCase{"TooMany", "uncertainty 100000", 0, kSeed, true},
                      UncertaintyCase{"NotAWholeNumber", "uncertainty 2.5", 0, kSeed, true},
                      UncertaintyCase{"Seed", "uncertainty_seed 18446744073709551615", 0, 18446744073709551615ull,
                                      false},
                      UncertaintyCase{"SeedTooLarge", "uncertainty_seed 18446744073709551616", 0, kSeed, true},
                      UncertaintyCase{"SeedWord", "uncertainty_seed x", 0, kSeed, true}),
    [](const ::testing::TestParamInfo<UncertaintyCase>& info) { return std::string(info.param.name); });

}  // namespace
