// Fixed-column intensity files (SHELX HKLF 4): columns that run into each
// other, the 0 0 0 end line, short lines, the sigma cut-off, damaged lines
// and the groups of overlapping reflections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "DataSetTestSupport.h"
#include "dataset/HklFileReader.h"
#include "run/TestMessageCapture.h"

using namespace oska_test;

namespace {

// Formats one reflection line as three 4-wide index columns and two 8-wide value columns. That is
// 28 characters when the values fit, with `rest` appended after column 28.
std::string Line(int h, int k, int l, double intensity, double sigma, const std::string& rest = "") {
  char text[64];
  std::snprintf(text, sizeof text, "%4d%4d%4d%8.2f%8.2f", h, k, l, intensity, sigma);
  return text + rest + "\n";
}

// Holds the data set, the reader's return value and the messages captured while it ran.
struct Read {
  std::unique_ptr<MEMData3D> data;
  bool ok = false;
  std::string messages;
};

// Reads `text` as an .hkl file in P 1 with the given orthorhombic cell.
Read ReadHkl(const std::string& text, float a = 5, float b = 6, float c = 7, double deltaD = 0.0,
             double cutoff = 3.0) {
  TempDir dir;
  Read result;
  result.data = NewDataSet(dir, "x.hkl", text, true);
  const float cell[6] = {a, b, c, 90, 90, 90};
  // The cell must be set before reading, because the reader refuses a list without one, as
  // WithoutCellTheListIsRefused shows.
  result.data->SetCellParameters(cell);
  result.data->settings_.deltaD_ = deltaD;
  result.data->settings_.sigmaCutoff_ = cutoff;
  result.data->settings_.resolution_ = 0.5;
  MessageCapture capture;
  result.ok = ReadHklFile(*result.data, result.data->settings_.dataPath_);
  result.messages = capture.text();
  return result;
}

}  // namespace

TEST(HklFile, FixedColumnsWhateverFollowsColumn28) {
  // In the first line the indices -100, -120 and 15 touch each other, so only the fixed columns
  // separate them. The numbers after column 28 are ignored, as is the "   7" on the second line.
  const Read read = ReadHkl("-100-120  15 1234.56   12.34   1 0.12345-0.23456 0.34567\n" +
                            Line(1, 2, 3, 50.0, 2.0, "   7") + Line(0, 1, 0, 10.0, 1.0));
  ASSERT_TRUE(read.ok) << read.messages;
  const MEMData& data = *read.data;
  EXPECT_EQ(data.isolatedCount_, 3);
  EXPECT_EQ(OwnIndices(data, 0), (std::array<int, 3>{-100, -120, 15}));
  EXPECT_DOUBLE_EQ(data.Reflection(0)->fObs_[0], 1234.56);
  // For .hkl data the uncertainty is stored as a plain 1 / sigma.
  EXPECT_DOUBLE_EQ(data.Reflection(0)->invSigma_, 1.0 / 12.34);
  EXPECT_EQ(data.settings_.intensityData_, 1);
}

TEST(HklFile, EndsAtTheZeroLineOrAShortLine) {
  struct Case {
    const char* name;
    std::string text;
    int isolated;
    const char* message;
  };
  // After a 0 0 0 line nothing more is read, so the later 2 0 0 line is never reached. A short
  // final line is dropped silently. A short line followed by more lines ends the list with a
  // message, and the lines after it are lost.
  const Case cases[] = {
      {"0 0 0 line, then refinement text",
       Line(1, 0, 0, 50, 1) + Line(0, 0, 0, 0, 0) + "TITL refined in P 1\nCELL 0.71073 5 6 7 90 90 90\n" +
           Line(2, 0, 0, 50, 1),
       1, ""},
      {"short last line", Line(1, 0, 0, 50, 1) + Line(0, 1, 0, 50, 1) + "   2   0   0   50.00", 2, ""},
      {"short line before more lines", Line(1, 0, 0, 50, 1) + "   2   0   0\n" + Line(0, 1, 0, 50, 1), 1,
       "A line shorter than the 28 characters of a reflection line ends the reflection list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = ReadHkl(c.text);
    ASSERT_TRUE(read.ok) << read.messages;
    EXPECT_EQ(read.data->isolatedCount_, c.isolated);
    EXPECT_NE(read.messages.find(c.message), std::string::npos) << read.messages;
    EXPECT_TRUE(read.data->CountsMatchList());
  }
}

TEST(HklFile, SigmaCutoffDecidesObserved) {
  // I = 3 sigma is not above 3 sigma: unobserved; slightly above is observed.
  const Read atCutoff = ReadHkl(Line(1, 0, 0, 30.0, 10.0));
  EXPECT_EQ(atCutoff.data->isolatedCount_, 0);
  const Read above = ReadHkl(Line(1, 0, 0, 30.01, 10.0));
  EXPECT_EQ(above.data->isolatedCount_, 1);
  const Read negative = ReadHkl(Line(1, 0, 0, -5.0, 2.0) + Line(0, 1, 0, 50.0, 2.0));
  EXPECT_EQ(negative.data->isolatedCount_, 1);
}

TEST(HklFile, DamagedLinesAndUnusableSigmasAreCounted) {
  struct Case {
    const char* name;
    std::string text;
    int isolated;
    const char* message;
  };
  const std::string good = Line(1, 0, 0, 50, 1);
  // Each bad line is counted, its reflection is left out and reading goes on, so both good lines
  // remain in every case. Zero and negative sigmas are counted under their own message instead.
  const Case cases[] = {
      {"letter inside a number", good + "   1   1   0   5x.00    1.00\n" + Line(0, 1, 0, 50, 1), 2,
       "1 damaged reflection lines"},
      {"binary junk",
       good + std::string("\x01\x02\x03\xff\xfe junk junk junk junk junk junk\n") + Line(0, 1, 0, 50, 1), 2,
       "1 damaged reflection lines"},
      {"10,000 character line", good + Line(1, 1, 0, 50, 1, std::string(10000, '7')) + Line(0, 1, 0, 50, 1), 2,
       "1 damaged reflection lines"},
      {"zero and negative sigma", good + Line(1, 1, 0, 50, 0) + Line(1, 1, 1, 50, -1) + Line(0, 1, 0, 50, 1), 2,
       "2 reflections with a standard uncertainty that is zero, negative or not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = ReadHkl(c.text);
    ASSERT_TRUE(read.ok) << read.messages;
    EXPECT_EQ(read.data->isolatedCount_, c.isolated);
    EXPECT_NE(read.messages.find(c.message), std::string::npos) << read.messages;
    EXPECT_TRUE(read.data->CountsMatchList());
    for (size_t i = 0; i < read.data->reflections_.size(); ++i) {
      EXPECT_TRUE(std::isfinite(read.data->Reflection(i)->invSigma_));
    }
  }
}

// 1e38 fits the eight columns only in exponent form and overflows the
// statistics; the file is refused at reading, naming the reflection.
TEST(HklFile, ValuesBeyondTheFieldAreRefusedNamingTheReflection) {
  // These two lines on their own must read successfully. Each case then adds a third line whose
  // two fields fill exactly the 16 value columns.
  const std::string good = Line(1, 0, 0, 50, 1) + Line(0, 1, 0, 99999999, 1);
  const Read fits = ReadHkl(good);
  EXPECT_TRUE(fits.ok) << fits.messages;
  // The message names the reflection and starts with its intensity, even when it is the sigma that
  // is out of range.
  for (const char* fields : {"  1.0e38    1.00", "   50.00  1.0e38", " -1.0e10    1.00"}) {
    SCOPED_TRACE(fields);
    const Read read = ReadHkl(good + "   2   1   0" + fields + "\n");
    EXPECT_FALSE(read.ok);
    EXPECT_NE(read.messages.find("The reflection 2 1 0 has the intensity "), std::string::npos) << read.messages;
  }
}

TEST(HklFile, WithoutCellTheListIsRefused) {
  TempDir dir;
  // No SetCellParameters call here, so the data set has no cell.
  auto data = NewDataSet(dir, "x.hkl", Line(1, 0, 0, 50, 1), true);
  MessageCapture capture;
  EXPECT_FALSE(ReadHklFile(*data, data->settings_.dataPath_));
  EXPECT_NE(capture.text().find("gives no unit cell"), std::string::npos);
}

// d(100) = a, d(010) = b, d(001) = c in an orthogonal cell.
TEST(HklFile, GroupsOverlappingReflectionsByDSpacing) {
  struct Case {
    const char* name;
    float a, b, c;
    double deltaD;
    std::vector<int> groupSizes;
    int isolated;
  };
  // With deltaD 0.01, reflections of d 5 and 5.004 form one group and d 6 stays isolated; with
  // deltaD 0 all three stay isolated. In the chain, 5.016 is 0.008 from 5.008 but 0.016 from the
  // seed, and it stays isolated.
  const Case cases[] = {
      {"0.004 apart, deltaD 0.01", 5.0f, 5.004f, 6.0f, 0.01, {2}, 1},
      {"0.004 apart, deltaD 0", 5.0f, 5.004f, 6.0f, 0.0, {}, 3},
      {"chain d, d + 0.008, d + 0.016", 5.0f, 5.008f, 5.016f, 0.01, {2}, 1},
  };
  const std::string text = Line(1, 0, 0, 100, 2) + Line(0, 1, 0, 60, 4) + Line(0, 0, 1, 30, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = ReadHkl(text, c.a, c.b, c.c, c.deltaD);
    ASSERT_TRUE(read.ok) << read.messages;
    const MEMData& data = *read.data;
    EXPECT_EQ(data.groupSizes_, c.groupSizes);
    EXPECT_EQ(data.isolatedCount_, c.isolated);
    EXPECT_TRUE(data.CountsMatchList());
    if (c.groupSizes.empty()) continue;
    // The seed first; equal multiplicities: the mean, and sum m / sum (m sigma).
    EXPECT_EQ(OwnIndices(data, 1), (std::array<int, 3>{1, 0, 0}));
    EXPECT_EQ(OwnIndices(data, 2), (std::array<int, 3>{0, 1, 0}));
    ASSERT_EQ(data.groupValues_.size(), 1u);
    // Mean of 100 and 60 is 80. With sigmas 2 and 4 and equal multiplicities, 2 / (2 + 4) = 1/3,
    // and each member carries that value.
    EXPECT_DOUBLE_EQ(data.groupValues_[0], 80.0);
    EXPECT_DOUBLE_EQ(data.groupInvSigmas_[0], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(data.Reflection(1)->invSigma_, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(data.Reflection(2)->invSigma_, 1.0 / 3.0);
  }
}
