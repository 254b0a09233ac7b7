// The write sequence and the small files beside the report: feedback modes,
// the epsilon(Gauss) histogram, the Superflip input, and failures counted
// file by file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "OutputRun.h"
#include "ReflectionListFixtures.h"
#include "output/OutputPaths.h"
#include "output/ResultFiles.h"
#include "output/SideFiles.h"
#include "run/TestMessageCapture.h"

using namespace output_test;
using engine_test::DataSetRecipe;

namespace {

// Same recipe as in the report tests, except for two groups of two and three unobserved
// reflections.
DataSetRecipe Structure(const char* group, int n) {
  DataSetRecipe recipe;
  recipe.group = group;
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = n;
  recipe.atoms = {{0.15, 0.20, 0.30, 8, 1.0}, {0.40, 0.10, 0.05, 6, 1.2}};
  recipe.maxIndex = 2;
  recipe.groupsOfTwo = 2;
  recipe.unobserved = 3;
  return recipe;
}

// getline drops each newline, so a trailing newline adds no line while a blank line inside gives
// "". For example, "a\n\nb\n" yields "a", "", "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(FeedbackFile, ModeZeroWritesTheIsolatedReflectionsAndModeOneEverythingButForbidden) {
  // The fields fill h k l, equivalents, the friedel flag, 1/d, the observed parts, 1/sigma, the
  // calculated parts, weight, dR and dI, in that order. `at` changes only h and the calculated
  // parts.
  const ListedReflection any = {0, 0, 1, 1, false, 1, 0, 0, 1, 0, 0, 1, 0, 0};
  auto at = [&](int h, double a, double b) {
    ListedReflection r = any;
    r.h = h;
    r.calcA = a;
    r.calcB = b;
    return r;
  };
  // The set holds one forbidden reflection (h 9), two isolated ones (1 and 2), one group with
  // members 3 and 4, and one unobserved reflection (5).
  const ReflectionSet set = MakeSet({at(9, 1, 1)}, {at(1, 12.5, -0.25), at(2, -3, 0)}, {{2, 1, 1, 1}},
                                    {at(3, 1, 2), at(4, 3, 4)}, {at(5, 1e-3, 0)});
  oska_test::TempDir dir;
  // Mode 0 writes the header, the count 2, one row per isolated reflection with h k l and the
  // calculated parts in E format, and a closing blank line.
  ASSERT_EQ(WriteFeedbackFile(dir.File("a.fba"), set, 0), 0);
  EXPECT_EQ(oska_test::ReadTextFile(dir.File("a.fba")),
            "$FB-MEM-DATA\n2\n"
            "    1    0    1     1.2500000E+01    -2.5000000E-01\n"
            "    2    0    1    -3.0000000E+00     0.0000000E+00\n\n");
  ASSERT_EQ(WriteFeedbackFile(dir.File("b.fba"), set, 1), 0);
  const std::vector<std::string> all = Lines(oska_test::ReadTextFile(dir.File("b.fba")));
  // Mode 1 gives 8 lines: the header, the count 5, rows for h 1 to 5 and the blank line. The
  // forbidden h 9 is left out.
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[1], "5");
  // The unobserved row comes last and is written even with a calculated value as small as 1e-3.
  EXPECT_EQ(all[6], "    5    0    1     1.0000000E-03     0.0000000E+00");
  EXPECT_EQ(all[7], "");
}

TEST(EpsilonFile, OneLinePerBinAndAnEmptyFileForAnEmptyHistogram) {
  oska_test::TempDir dir;
  // Each bin prints as its index / 10 with one decimal, then its count, so -4 gives -0.4 and 12
  // gives 1.2. An empty histogram still creates the file, with no text in it.
  ASSERT_EQ(WriteEpsilonFile(dir.File("e.raw"), {{-4, 0}, {-3, 2}, {0, 5}, {12, 1}}), 0);
  EXPECT_EQ(oska_test::ReadTextFile(dir.File("e.raw")), "-0.4, 0\n-0.3, 2\n0.0, 5\n1.2, 1\n");
  ASSERT_EQ(WriteEpsilonFile(dir.File("empty.raw"), {}), 0);
  EXPECT_TRUE(oska_test::FileExists(dir.File("empty.raw")));
  EXPECT_EQ(oska_test::ReadTextFile(dir.File("empty.raw")), "");
}

// Observations set so that the isolated residuals run from -0.26 to 0.34;
// the final statistics then give bins -4 ... 4 and the sequence writes them.
TEST(EpsilonFile, ResidualsFromMinus026To034GiveNineBinsFromTheFinalStatistics) {
  // Builds residuals (obs - calc) * invSigma spread evenly over the isolated reflections, from
  // -0.26 for the first to 0.34 for the last.
  OutputRun run(Structure("P1", 8), {});
  ASSERT_TRUE(run.Prepare());
  ReflectionSet& r = run.engine_.refl_;
  const int first = r.FirstIsolated(), n = r.isolatedCount;
  // More than 9 reflections are required so that the residuals reach several bins.
  ASSERT_GT(n, 9);
  for (int j = 0; j < n; ++j) {
    const size_t u = static_cast<size_t>(first + j);
    const double residual = -0.26 + 0.6 * j / (n - 1);
    // The flat start has no structure factors; give each one of 10.
    r.calcA[u] = 10.0;
    r.calcB[u] = 0.0;
    // Setting obsA = 10 + residual / invSigma makes (obsA - calcA) * invSigma equal the chosen
    // residual. For example, residual 0.34 with invSigma 2 gives obsA 10.17.
    r.obsA[u] = 10.0 + residual / r.invSigma[u];
    r.obsB[u] = 0.0;
  }
  oska_test::MessageCapture capture;
  // FinalStatistics writes the epsilon file itself and counts any failed write in
  // lastWriteFailures_.
  run.engine_.FinalStatistics();
  EXPECT_EQ(run.engine_.lastWriteFailures_, 0);
  const std::vector<std::string> bins = Lines(oska_test::ReadTextFile(run.data_.settings_.epsPath_));
  ASSERT_EQ(bins.size(), 9u) << oska_test::ReadTextFile(run.data_.settings_.epsPath_);
  int total = 0;
  for (size_t b = 0; b < bins.size(); ++b) {
    char label[16];
    // The labels run from "-0.4, " for b = 0 to "0.4, " for b = 8, and rfind at position 0 tests
    // for a prefix.
    std::snprintf(label, sizeof label, "%.1f, ", (static_cast<int>(b) - 4) / 10.0);
    EXPECT_EQ(bins[b].rfind(label, 0), 0u) << bins[b];
    total += std::atoi(bins[b].c_str() + std::strlen(label));
  }
  // Counts summing to n show that each isolated reflection lands in exactly one bin. The two outer
  // bins are present but empty.
  EXPECT_EQ(total, n);
  EXPECT_EQ(bins.front(), "-0.4, 0");
  EXPECT_EQ(bins.back(), "0.4, 0");
}

// The data are in group 12, but the crystal's own group is 14. The symmetry block is expected to
// list the 4 operators of the own group, not the 8 of the data group, with the origin as its only
// centre.
TEST(SuperflipInput, OperatorsOfTheCrystalsOwnGroupCompositionAndTheReflections) {
  RunOptions options;
  options.groupNumber = 12;     // C 1 2/m 1, 8 operators with the centring copies
  options.ownGroupNumber = 14;  // P 1 21/c 1
  options.adjust = [](MEMSettings& s) {
    s.intensityData_ = 1;
    s.wavelength_ = 0.71073;
  };
  DataSetRecipe recipe = Structure("C2/m", 8);
  recipe.intensity = true;
  OutputRun run(recipe, options);
  // The composition line lists species in the order added, so a whole count prints as C4 and a
  // fractional one as O2.5.
  run.data_.AddSpecies("C", 4);
  run.data_.AddSpecies("O", 2.5);
  ASSERT_TRUE(run.Prepare()) << run.output_;
  oska_test::MessageCapture capture;
  ASSERT_EQ(WriteSuperflipInput(run.data_, run.engine_), 0);
  // The Superflip file sits beside the data file, named sample.input.
  const std::string path = SuperflipInputPath(run.data_.settings_.dataPath_);
  EXPECT_EQ(path, run.dir_.File("sample.input"));
  const std::string text = oska_test::ReadTextFile(path);
  EXPECT_EQ(text.rfind("# Superflip input file generated by OSKA\n\ntitle  Output test data set\nperform  CF\n", 0),
            0u);
  EXPECT_NE(text.find("voxel  AUTO\ncell     8.00000     9.00000    10.00000    90.00000    90.00000    90.00000\n"
                      "lambda    0.71073\n\n# Space group P 21/c\nsymmetry\n x y z\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n -x y+1/2 -z+1/2\n"), std::string::npos);
  EXPECT_NE(text.find("\nendsymmetry\ncenters\n0.00000 0.00000 0.00000\nendcenters\n\n"), std::string::npos);
  EXPECT_NE(text.find("normalize no\ncomposition C4 O2.5\npolish yes\n"), std::string::npos);

  const std::vector<std::string> lines = Lines(text);
  auto find = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_EQ(find("endsymmetry") - find("symmetry") - 1, 4);
  const ReflectionSet& r = run.engine_.refl_;
  // The reflection lines cover every isolated and grouped reflection, plus each reflection past
  // the fitted ones whose calcA exceeds 1/sqrt(meanWeight). This is the same strict threshold as
  // in the MEM(I) structure factor list.
  int listed = r.isolatedCount + r.groupedCount;
  for (int j = r.FittedCount(); j < r.AllCount(); ++j)
    if (r.calcA[static_cast<size_t>(j)] > 1.0 / std::sqrt(run.engine_.meanWeight_)) ++listed;
  EXPECT_EQ(find("endf") - find("fbegin") - 1, listed);
  char firstLine[64];
  const int* h = r.OwnIndices(r.FirstIsolated());
  // The first row holds the first isolated reflection's own indices and calcA in the form "
  // %4d%4d%4d %11.6g".
  std::snprintf(firstLine, sizeof firstLine, " %4d%4d%4d %11.6g", h[0], h[1], h[2],
                r.calcA[static_cast<size_t>(r.FirstIsolated())]);
  EXPECT_EQ(lines[static_cast<size_t>(find("fbegin") + 1)], firstLine);
  // The file is expected to end with "endf" and a blank line.
  EXPECT_EQ(text.substr(text.size() - 6), "endf\n\n");
}

// When the own group is group 12 itself, all 8 operators become symmetry lines, the centring
// copies included.
TEST(SuperflipInput, EightOperatorsOfACentredGroupGiveEightLines) {
  RunOptions options;
  options.groupNumber = 12;
  options.ownGroupNumber = 12;
  options.adjust = [](MEMSettings& s) { s.intensityData_ = 1; };
  OutputRun run(Structure("C2/m", 8), options);
  ASSERT_TRUE(run.Prepare());
  ASSERT_EQ(run.data_.ownGroupCell_.operators_.size(), 8u);
  oska_test::MessageCapture capture;
  ASSERT_EQ(WriteSuperflipInput(run.data_, run.engine_), 0);
  const std::string text = oska_test::ReadTextFile(run.dir_.File("sample.input"));
  // Adding 10 skips the "\nsymmetry\n" marker, so block starts at the first operator line.
  const std::string block = text.substr(text.find("\nsymmetry\n") + 10);
  EXPECT_EQ(Lines(block.substr(0, block.find("endsymmetry\n"))).size(), 8u);
  EXPECT_NE(block.find(" x+1/2 y+1/2 z\n"), std::string::npos) << block;
}

// Each case gives the settings (intensity data, feedback mode, epsilon output), which paths can be
// written, the expected failure count, and whether the report, epsilon, density, feedback and
// Superflip files should exist.
struct SequenceCase {
  const char* name;
  int intensity, feedbackMode, epsOutput;
  bool reportWritable, othersWritable;
  int failures;
  bool report, eps, pgrid, fba, input;
};

class ResultSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(ResultSequence, WritesEveryFileItCanAndCountsTheRest) {
  const SequenceCase& c = GetParam();
  RunOptions options;
  options.ownGroupNumber = 2;
  OutputRun run(Structure("P-1", 8), options);
  MEMSettings& s = run.data_.settings_;
  s.intensityData_ = c.intensity;
  s.feedbackMode_ = c.feedbackMode;
  s.epsOutput_ = c.epsOutput;
  ASSERT_TRUE(run.Prepare());
  // Paths are redirected after Prepare into a directory that does not exist, so preparation reads
  // its files normally and only the writes fail.
  const std::string missing = run.dir_.File("no/such/directory/");
  if (!c.reportWritable) s.outPath_ = missing + "sample.out";
  if (!c.othersWritable) {
    s.pgridPath_ = missing + "sample.pgrid";
    s.fbaPath_ = missing + "sample.fba";
    s.epsPath_ = missing + "sample_eps.raw";
    // dataPath_ moves too because the Superflip file is placed beside the data file.
    s.dataPath_ = missing + "sample.mem";
  }
  oska_test::MessageCapture capture;
  EXPECT_EQ(WriteResultFiles(run.data_, run.engine_), c.failures);
  EXPECT_EQ(oska_test::FileExists(s.outPath_), c.report);
  EXPECT_EQ(oska_test::FileExists(s.epsPath_), c.eps);
  EXPECT_EQ(oska_test::FileExists(s.pgridPath_), c.pgrid);
  EXPECT_EQ(oska_test::FileExists(s.fbaPath_), c.fba);
  EXPECT_EQ(oska_test::FileExists(SuperflipInputPath(s.dataPath_)), c.input);
  if (!c.reportWritable) {
    EXPECT_NE(capture.text().find("Failed to write " + s.outPath_ + "\n"), std::string::npos);
  }
  // With nothing writable, the failure count is expected to equal ResultFileCount for the same
  // settings.
  if (!c.reportWritable && !c.othersWritable) {
    EXPECT_EQ(ResultFileCount(run.data_, run.engine_), c.failures);
  }
  if (!c.othersWritable) {
    EXPECT_NE(capture.text().find("Failed to write " + s.pgridPath_ + "\n"), std::string::npos);
  }
}

// The lambda names each instance after its case, so case names must be unique and valid in a test
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultSequence,
    ::testing::Values(
        SequenceCase{"AllFilesOfAnIntensityRun", 1, 1, 0, true, true, 0, true, true, true, true, true},
        SequenceCase{"StructureFactorsWriteNoSuperflipFile", 0, 0, 0, true, true, 0, true, true, true, true, false},
        SequenceCase{"FeedbackModeTwoWritesNoFeedbackFile", 0, 2, 0, true, true, 0, true, true, true, false, false},
        SequenceCase{"EpsOutputOneWritesNoEpsilonFile", 0, 1, 1, true, true, 0, true, false, true, true, false},
        // The epsilon file is written even when the report cannot be.
        SequenceCase{"UnwritableReportAloneCountsOne", 1, 1, 0, false, true, 1, false, true, true, true, true},
        SequenceCase{"NothingWritableCountsEveryFile", 1, 1, 0, false, false, 6, false, false, false, false, false},
        SequenceCase{"UnwritableEpsilonFileCountsWithTheReport", 0, 2, 0, true, false, 3, true, false, false, false,
                     false}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

}  // namespace
