// Sections of the report that depend on the settings and the state: the
// grid warning, the algorithm and start lines, the entropy lines, the
// convergence verdict at its boundary, the distribution table.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <vector>

#include "OutputRun.h"
#include "ReflectionListFixtures.h"
#include "output/DistributionTable.h"
#include "output/Report.h"
#include "run/StopSignals.h"
#include "run/TestMessageCapture.h"

using namespace output_test;
using engine_test::DataSetRecipe;

namespace {

// Builds the data set shared by these tests in the given group: an n x n x n grid, two atoms,
// indices up to 2, one group of two reflections and one unobserved reflection.
DataSetRecipe Structure(const char* group, int n) {
  DataSetRecipe recipe;
  recipe.group = group;
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = n;
  recipe.atoms = {{0.15, 0.20, 0.30, 8, 1.0}, {0.40, 0.10, 0.05, 6, 1.2}};
  recipe.maxIndex = 2;
  recipe.groupsOfTwo = 1;
  recipe.unobserved = 1;
  return recipe;
}

// Writes the report with messages captured and reads it back from outPath_. Each call overwrites
// the same file, so a loop sees only the report for its latest settings.
std::string ReportOf(OutputRun& run) {
  oska_test::MessageCapture capture;
  EXPECT_EQ(WriteReport(run.data_, run.engine_), 0);
  return oska_test::ReadTextFile(run.data_.settings_.outPath_);
}

// Text between two markers (both excluded); "" when either is missing.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  // The search for `to` starts after the end of `from`, so a `to` that overlaps or precedes `from`
  // is not matched. For example, Between("a[x]b", "[", "]") gives "x".
  const size_t a = text.find(from);
  if (a == std::string::npos) return "";
  const size_t b = text.find(to, a + from.size());
  return b == std::string::npos ? "" : text.substr(a + from.size(), b - a - from.size());
}

// With group 14, an 8-grid suits the group and gets no warning. A 9-grid lacks the even N2 that
// the screw axis needs and gets the full warning block.
TEST(ReportSections, GridThatDoesNotSuitTheGroupGetsTheWarningWithTheRequiredFactors) {
  RunOptions options;
  options.groupNumber = 14;  // P 1 21/c 1
  for (int n : {8, 9}) {
    OutputRun run(Structure("P21/c", n), options);
    ASSERT_TRUE(run.Prepare()) << run.output_;
    int f[3], a[3], b[3], c[3];
    // A resolution of 1e10 makes GridDivisions give the smallest divisions the group allows, which
    // the warning prints as its required factors x, y and z.
    run.data_.cell_.GridDivisions(f, static_cast<float>(1e10));
    ASSERT_EQ(f[1] % 2, 0);  // the screw axis along b asks for an even N2
    const std::string report = ReportOf(run);
    // For n = 9 the marker "(8 X 8 X 8)" is absent and block is empty, so block is checked only
    // for n = 8. There a bare newline means nothing lies between the grid line and the algorithm
    // line.
    const std::string block = Between(report, "(8 X 8 X 8)\n", "The 0th order");
    if (n == 8) {
      EXPECT_EQ(block, "\n");
      continue;
    }
    // The three suggested grids are expected to equal what GridDivisions gives at 0.1, 0.07 and
    // 0.05 angstrom.
    run.data_.cell_.GridDivisions(a, 0.1f);
    run.data_.cell_.GridDivisions(b, 0.07f);
    run.data_.cell_.GridDivisions(c, 0.05f);
    char expected[2048];
    // The expected text runs from the grid line to "The 0th order", so the warning, its star lines
    // and the blank line after them must appear as one unbroken block.
    std::snprintf(expected, sizeof expected,
                  "(9 X 9 X 9)\n"
                  " ********************************* Warning! ********************************* \n"
                  "  The number of grids is incompatible with the space group symmetry!\n"
                  "  They must be (%dx X %dy X %dz) where x, y, and z are arbitrary integers.\n"
                  "  Suggested grids are:\n"
                  "    (%d  %d  %d) for a resolution of about 0.1 angstrom,\n"
                  "    (%d  %d  %d) for a resolution of about 0.07 angstrom, and\n"
                  "    (%d  %d  %d) for a resolution of about 0.05 angstrom.\n"
                  " **************************************************************************** \n\n"
                  "The 0th order",
                  f[0], f[1], f[2], a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]);
    EXPECT_NE(report.find(expected), std::string::npos) << report.substr(0, 2500);
  }
}

// The four cases pin the verdict to constr < 1 + epsilon. Equality fails, the next double below
// passes, 1.0 passes, and NaN fails because every ordered comparison with NaN is false.
TEST(ReportSections, ConstraintsAreSatisfiedOnlyBelowOnePlusEpsilon) {
  OutputRun run(Structure("P-1", 8), {});
  ASSERT_TRUE(run.Prepare());
  const double epsilon = run.data_.settings_.epsilon_;
  const struct {
    double constr;
    bool satisfied;
  } cases[] = {{1.0 + epsilon, false},
               {std::nextafter(1.0 + epsilon, 0.0), true},
               {1.0, true},
               {std::numeric_limits<double>::quiet_NaN(), false}};
  for (const auto& c : cases) {
    // constr_ is set on the engine directly, with no cycle run, so only the report's reading of
    // the value is exercised.
    run.engine_.constr_ = c.constr;
    const std::string report = ReportOf(run);
    EXPECT_NE(report.find(c.satisfied ? "      The constraints have been satisfied.\n"
                                      : "      The constraints have not been satisfied.\n"),
              std::string::npos)
        << c.constr;
  }
}

// Only a finished run ends with "End of MEM analysis": files written while
// the iteration goes on are a checkpoint, and a stop by a signal says so.
TEST(ReportSections, TheBannerTellsAnEndACheckpointAndAStop) {
  OutputRun run(Structure("P-1", 8), {});
  ASSERT_TRUE(run.Prepare());
  // Cycle 512 is set so that the number shows up in the checkpoint and stop texts.
  run.engine_.cycle_ = 512;
  const char* end = " **************************** End of MEM analysis *************************** \n";
  const char* checkpoint =
      " ************************ Checkpoint of MEM analysis ************************ \n"
      "  Checkpoint at cycle 512: the analysis goes on and replaces these files.\n";
  const char* stopped =
      " ********************* MEM analysis stopped by a signal ********************* \n"
      "  The run was stopped by SIGTERM at cycle 512; a restart continues from its files.\n";
  // The cases fix the order of choice. A stop request gives the stop banner whether or not the
  // iteration runs. Without one, a running iteration gives the checkpoint banner and a finished
  // one the end banner.
  const struct {
    bool running;
    int signal;
    const char* banner;
  } cases[] = {{false, 0, end}, {true, 0, checkpoint}, {true, SIGTERM, stopped}, {false, SIGTERM, stopped}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.banner);
    run.engine_.iterationRunning_ = c.running;
    if (c.signal != 0) RequestStop(c.signal);
    const std::string report = ReportOf(run);
    // The request is cleared after the report is written so that the stop does not carry into the
    // next case or into later tests.
    ClearStopRequest();
    // Each banner is expected to be followed at once by a line beginning "  The ".
    EXPECT_NE(report.find(std::string(c.banner) + "  The "), std::string::npos);
    // Comparing pointers is enough here because the cases hold the same three pointers as this
    // list.
    for (const char* other : {end, checkpoint, stopped}) {
      if (other == c.banner) continue;
      EXPECT_EQ(report.find(other), std::string::npos);
    }
  }
}

// Each case sets the algorithm, the restart and prior flags and the data's f000Minus, then looks
// for the block of lines those settings select. Only algorithm 0 prints the lambda lines, and 7
// gives the testing algorithm.
TEST(ReportSections, AlgorithmStartAndEntropyLinesFollowTheSettings) {
  struct Case {
    int algorithm;
    int restart, prior;
    double minus;
    std::string expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0.0,
       "The 0th order single-pixel approximation (ZSPA) algorithm\n"
       "Calculation was started from uniform densities.\n"
       "                 Initial lambda1 = 1.000000E-03\n"
       "Coefficient, t, to adjust lambda = 0.050000\n"},
      {1, 1, 1, 0.0,
       "The Limited-memory BFGS algorithm\n"
       "Convergence criterion: <dQ/dR> < 0.001*\xCE\xBB*<dC/dR>\n\n"
       "Calculation was restarted from densities recorded in a file.\n"
       "Prior density distribution is from file.\n"
       "Coefficient, E, to adjust"},
      {1, 0, 0, -2.0, "Calculation was started from uniform densities.\nPrior density distribution is uniform.\n"},
      {2, 0, 0, 0.0, "The Cambridge algorithm\nCalculation was started from uniform densities.\nCoefficient, E,"},
      {7, 0, 0, 0.0, "Testing algorithm\nCalculation was started from uniform densities.\nCoefficient, E,"},
  };
  for (const Case& c : cases) {
    DataSetRecipe recipe = Structure("P-1", 8);
    recipe.f000Minus = c.minus;
    OutputRun run(recipe, {});
    ASSERT_TRUE(run.Prepare());
    MEMSettings& s = run.data_.settings_;
    s.algorithm_ = c.algorithm;
    s.restart_ = c.restart;
    s.usePrior_ = c.prior;
    // The entropies are set after Prepare so the report prints these values rather than those of
    // the flat start.
    run.engine_.entropyPlus_ = -10.0;
    run.engine_.entropyMinus_ = -2.0;
    const std::string report = ReportOf(run);
    EXPECT_NE(report.find(c.expected), std::string::npos) << c.algorithm << "\n" << report.substr(0, 2500);
    // The " <dQ/dR> = " line is expected exactly when the algorithm is not 0.
    EXPECT_EQ(report.find(" <dQ/dR> = ") != std::string::npos, c.algorithm > 0) << c.algorithm;
    // Entropies per electron of both channels: -S / (N+ - N-).
    const double total = run.engine_.in_.f000Plus - c.minus;
    char entropy[256];
    if (c.minus != 0.0) {
      std::snprintf(entropy, sizeof entropy,
                    "  Information Entropy (+) = %14.7E\n  Information Entropy (-) = %14.7E\n\n  ----",
                    10.0 / total, 2.0 / total);
    } else {
      std::snprintf(entropy, sizeof entropy, "\n\n  Information Entropy (+) = %14.7E\n  ----", 10.0 / total);
    }
    EXPECT_NE(report.find(entropy), std::string::npos) << report.substr(0, 3000);
  }
}

// With jsC_ at 0 the Measure of Entropy block is left out. With 1 it follows the "<dC/dR>" line,
// and a, b and c print in their shortest form: 0.5, 0.5 and 1.
TEST(ReportSections, JensenShannonBlockOnlyWhenAllThreeParametersAreSet) {
  OutputRun run(Structure("P-1", 8), {});
  ASSERT_TRUE(run.Prepare());
  MEMSettings& s = run.data_.settings_;
  s.algorithm_ = 1;
  s.jsA_ = 0.5;
  s.jsB_ = 0.5;
  s.jsC_ = 0.0;
  EXPECT_EQ(ReportOf(run).find("Measure of Entropy, S\n"), std::string::npos);
  s.jsC_ = 1.0;
  const std::string report = ReportOf(run);
  EXPECT_NE(report.find("<dC/dR>\n\nMeasure of Entropy, S\n  S = (1 - b) * P(A) + b * P(B)\n"), std::string::npos);
  EXPECT_NE(report.find("    a = 0.5\n    b = 0.5\n    c = 1\n\nCalculation was started"), std::string::npos);
}

TEST(ReportSections, WithoutFittedReflectionsTheTableHasItsHeadingAndNoRows) {
  OutputRun run(Structure("P-1", 8), {});
  ASSERT_TRUE(run.Prepare());
  ReflectionSet& r = run.engine_.refl_;
  // Only the counts are zeroed. The table heading is then expected to run straight into the
  // weighting line, with no rows between.
  r.isolatedCount = r.groupedCount = r.groupCount = r.unobservedCount = r.forbiddenCount = 0;
  const std::string report = ReportOf(run);
  EXPECT_NE(report.find("N(obs)  N(ref)\nWeighting parameters:"), std::string::npos);
}

// 4 ms prints as 0.004 s and 3725000 ms as 3725.000 s. The total of 3725.004 s splits as 3600 +
// 120 + 5 into 1 h 2 m 5 s, with the fraction dropped.
TEST(ReportSections, ElapsedTimesInSecondsAndHoursMinutesSeconds) {
  OutputRun run(Structure("P1", 6), {});
  ASSERT_TRUE(run.Prepare());
  run.data_.prepTimeMs_ = 4;
  run.data_.memTimeMs_ = 3725000;
  EXPECT_NE(ReportOf(run).find("     Preparations for MEM analysis =     0.004 s\n"
                               "                      MEM analysis =  3725.000 s\n"
                               "                Total Elapsed time =  3725.004 s\n"
                               "                                             (  1 h  2 m 5 s)\n\n"),
            std::string::npos);
}

// A "YYYY-MM-DD" date becomes the month abbreviation, the day without a leading zero, and the
// year. A date already in that form passes through unchanged.
TEST(ReportSections, BuildDateReadsAsMonthDayYear) {
  EXPECT_EQ(ReportBuildDate("2026-12-06"), "Dec 6 2026");
  EXPECT_EQ(ReportBuildDate("2025-01-31"), "Jan 31 2025");
  EXPECT_EQ(ReportBuildDate("Dec 16 2026"), "Dec 16 2026");
}

// x = (1/(2d))^2 = 0.02, 0.14, 0.16, 0.33: shells from 0.02 of width 0.1;
// odd rows start at 0.02, even rows half a shell earlier.
ListedReflection AtX(double x, int equivalents, double obsA, double obsB, double dR, double dI, double weight,
                     double invSigma) {
  // invD is set to 2*sqrt(x) so that (invD/2)^2 gives back x. Here h = 1, k = l = 0, the friedel
  // flag is true and both calculated parts are 0.
  return {1, 0, 0, equivalents, true, 2.0 * std::sqrt(x), obsA, obsB, invSigma, 0, 0, weight, dR, dI};
}

TEST(DistributionTable, ShellsTakeMultiplicityWeightedAndPlainMeans) {
  // MakeSet takes forbidden, isolated, groups, group members and unobserved reflections. Here
  // there are two isolated reflections and one group of 2 members with value 5, holding the
  // reflections at 0.16 and 0.33.
  ReflectionSet set = MakeSet({}, {AtX(0.02, 1, 3, 4, 1, 2, 2, 0.5), AtX(0.14, 2, 1, 0, 0, 1, 1, 1)},
                              {{2, 5, 5, 1}}, {AtX(0.16, 1, 0, 0, 2, 0, 3, 2), AtX(0.33, 1, 0, 0, 0, 0, 1, 1)}, {});
  // r3 and r4 hold one value per fitted reflection in list order: the two isolated reflections
  // first, then the two members.
  set.r3 = {1, 2, 5, 7};
  set.r4 = {3, 0, 0, 0};
  // Shells of width 0.1 are offset by 0.05: shell 0 spans about -0.03 to 0.07, shell 1 spans 0.02
  // to 0.12, shell 2 spans 0.07 to 0.17, and so on. So 0.02 falls in shells 0 and 1, 0.14 and 0.16
  // fall in shells 2 and 3, and 0.33 falls in shells 6 and 7.
  const DistributionTable table = ComputeDistributionTable(set, false, false);
  // Shells 0 to 8 (2 * ceil((0.31 + 0.05) / 0.1) + 1), of which 4, 5 and 8 hold nothing.
  EXPECT_EQ(table.shells, (std::vector<long>{0, 1, 2, 3, 6, 7}));
  ASSERT_EQ(table.rows.size(), table.shells.size());
  // Rows 0 and 1 hold only x = 0.02, with M = 2. The columns are: 0, x; 1, the M-weighted
  // |Fobs|^2; 2, the weighted dR^2 + dI^2; 3, the plain mean of r3 + r4; 4, the plain mean of
  // weight^2; 5, the sum of M; 7, the plain mean of invSigma.
  for (size_t row : {0u, 1u}) {
    EXPECT_NEAR(table.rows[row][0], 0.02, 1e-12);
    EXPECT_DOUBLE_EQ(table.rows[row][1], 25.0);  // |Fobs|^2 = 3^2 + 4^2
    EXPECT_DOUBLE_EQ(table.rows[row][2], 5.0);   // 1^2 + 2^2
    EXPECT_DOUBLE_EQ(table.rows[row][3], 4.0);   // r3 + r4
    EXPECT_DOUBLE_EQ(table.rows[row][4], 4.0);
    EXPECT_DOUBLE_EQ(table.rows[row][5], 2.0);
    EXPECT_DOUBLE_EQ(table.rows[row][7], 0.5);
  }
  // Shells 2 and 3 hold x = 0.14 (M = 4) and the group member at 0.16 (M = 2).
  for (size_t row : {2u, 3u}) {
    // (4 * 0.14 + 2 * 0.16) / 6 = 0.88 / 6, about 0.1467.
    EXPECT_NEAR(table.rows[row][0], (4 * 0.14 + 2 * 0.16) / 6, 1e-12);
    // The member has no value of its own: its group's 5 gives |Fobs|^2 = 25.
    EXPECT_DOUBLE_EQ(table.rows[row][1], (4 * 1.0 + 2 * 25.0) / 6);
    EXPECT_DOUBLE_EQ(table.rows[row][2], (4 * 1.0 + 2 * 4.0) / 6);
    EXPECT_DOUBLE_EQ(table.rows[row][3], (2.0 + 5.0) / 2);
    EXPECT_DOUBLE_EQ(table.rows[row][4], (1.0 + 9.0) / 2);
    // 6 is the sum of M (4 + 2), 2 is the number of reflections, and 1.5 is the plain mean of
    // invSigma, (1 + 2) / 2.
    EXPECT_DOUBLE_EQ(table.rows[row][5], 6.0);
    EXPECT_DOUBLE_EQ(table.rows[row][6], 2.0);
    EXPECT_DOUBLE_EQ(table.rows[row][7], 1.5);
  }
  // Rows 4 and 5 are shells 6 and 7, each holding only the member at 0.33.
  EXPECT_EQ(table.rows[4][6], 1.0);  // shells 6 and 7
  EXPECT_EQ(table.rows[5][6], 1.0);
  // A shell of group members alone: ln<|Fobs|^2> must be finite.
  EXPECT_DOUBLE_EQ(table.rows[4][1], 25.0);

  // Centrosymmetric data: real parts only; intensities: |Fobs|^2 is |I|.
  const DistributionTable centric = ComputeDistributionTable(set, false, true);
  // With the centric flag only real parts count: |Fobs|^2 = 3^2 = 9, dR^2 = 1, and r3 alone gives
  // 1, with r4 left out.
  EXPECT_DOUBLE_EQ(centric.rows[1][1], 9.0);
  EXPECT_DOUBLE_EQ(centric.rows[1][2], 1.0);
  EXPECT_DOUBLE_EQ(centric.rows[1][3], 1.0);
  // In intensity mode the observed value is taken as an intensity, so -7 gives |Fobs|^2 = 7, and
  // r4 is again left out.
  set.obsA[0] = -7.0;
  const DistributionTable intensity = ComputeDistributionTable(set, true, false);
  EXPECT_DOUBLE_EQ(intensity.rows[1][1], 7.0);
  EXPECT_DOUBLE_EQ(intensity.rows[1][3], 1.0);
  EXPECT_DOUBLE_EQ(intensity.rows[4][1], 5.0);  // the member's group intensity

  // An empty set gives a table with no rows at all.
  EXPECT_TRUE(ComputeDistributionTable(MakeSet({}, {}, {}, {}, {}), false, false).rows.empty());
}

// A range of millions of shells (a tiny cell, or one far reflection) keeps
// only the shells that hold reflections, numbered as in a full table.
TEST(DistributionTable, FarApartReflectionsKeepOnlyTheirShells) {
  // One reflection at x = 2e8 makes the full range about 4e9 shells wide, yet only the four shells
  // that hold reflections are kept.
  ReflectionSet set = MakeSet({}, {AtX(0.02, 1, 3, 4, 1, 2, 2, 0.5), AtX(2.0e8, 1, 1, 0, 0, 1, 1, 1)}, {}, {}, {});
  set.r3 = {1, 2};
  set.r4 = {0, 0};
  const DistributionTable table = ComputeDistributionTable(set, false, false);
  // far = floor((2e8 - 0.02) / 0.1) = 1999999999, so the far reflection's shells are 3999999999
  // and 4000000000.
  const long far = static_cast<long>(std::floor((2.0e8 - 0.02) / 0.1));
  EXPECT_EQ(table.shells, (std::vector<long>{0, 1, 2 * far + 1, 2 * far + 2}));
  ASSERT_EQ(table.rows.size(), 4u);
  // The last row's mean x is the far reflection's own, and it counts one reflection.
  EXPECT_NEAR(table.rows[3][0], 2.0e8, 1e-3);
  EXPECT_DOUBLE_EQ(table.rows[3][6], 1.0);
}

}  // namespace
