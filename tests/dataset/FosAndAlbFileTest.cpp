// The .fos file (intensity uncertainties, caution for Io = 0) and the .alb
// job file (parameters, the flag on line 9, the reflection file it names).
#include <gtest/gtest.h>

#include <cmath>

#include "DataSetTestSupport.h"
#include "dataset/AlbFileReader.h"
#include "run/FileType.h"

using namespace oska_test;

namespace {

const char kFos[] =
    "Fos test\n"
    "5 6 7 90 90 90\n"
    "ignored\n"
    "8 8 8 1 1 extra\n"
    "2 1\n"  // c = 1 / 4
    "100 0 0.5\n"
    "2\n"
    "1 2 3 7.5 0 2.0 0\n"
    "0 0 1 5 0 1.0 4.0\n"
    "1\n"
    "2\n"
    "1 0 0 9 0.5\n"
    "0 1 0\n"
    "1\n"
    "0 0 2\n";

}  // namespace

// Each case sets a different SCIO on a fresh data set in a new directory, so only the terms that
// scale with SCIO change between them.
TEST(FosFile, UncertaintiesFollowIntensityAndScio) {
  struct Case {
    float scio;
    double secondInvSigma;  // sqrt(SCIO Io + c) / (sigmaI / 2)
  };
  // The second record has Io = 4.0 and sigmaI = 1.0, and c is 0.25, which makes the divisor 0.5.
  // With SCIO 1 the numerator is sqrt(4 + 0.25). With SCIO 0.25 it is sqrt(1 + 0.25).
  const Case cases[] = {{1.0f, std::sqrt(4.25) / 0.5}, {0.25f, std::sqrt(1.25) / 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scio);
    TempDir dir;
    auto data = NewDataSet(dir, "f.fos", kFos);
    data->settings_.scio_ = c.scio;
    MessageCapture capture;
    ASSERT_TRUE(data->Load()) << capture.text();
    EXPECT_STREQ(data->title_, "Fos test");
    EXPECT_EQ(data->gridSize_[2], 8);
    // The file's first block holds 2 isolated records, the second block one group of 2, and the
    // last block 1 unobserved reflection.
    EXPECT_EQ(data->isolatedCount_, 2);
    EXPECT_EQ(data->groupSizes_, (std::vector<int>{2}));
    EXPECT_EQ(data->unobservedCount_, 1);
    EXPECT_TRUE(data->CountsMatchList());
    EXPECT_DOUBLE_EQ(data->totalScattering_[0], 100.0);
    EXPECT_DOUBLE_EQ(data->settings_.lambda_, 0.5);
    // Io = 0: only the constant term; the record is still used.
    EXPECT_NEAR(data->Reflection(0)->invSigma_, 0.5, 1e-6);
    EXPECT_NEAR(data->Reflection(1)->invSigma_, c.secondInvSigma, 1e-5);
    // Group uncertainties carry no SCIO.
    EXPECT_EQ(data->groupInvSigmas_, (std::vector<double>{2.0}));
    EXPECT_EQ(data->groupValues_, (std::vector<double>{9.0}));
    // Index 3 follows the two isolated records and is the group's second member, (0 1 0), which
    // has no value of its own. It carries the group's 1 / 0.5 = 2.0.
    EXPECT_DOUBLE_EQ(data->Reflection(3)->invSigma_, 2.0);
    // The caution line must match exactly, including the spacing of the indices and the zero
    // written in exponent form.
    EXPECT_NE(capture.text().find("Caution! Io is too small (< 1.0e-16). Io( 1  2  3)=0.000000E+00\n"),
              std::string::npos)
        << capture.text();
  }
}

namespace {

// Builds a job file with the species block and the reflection file name spliced in after the
// fourth line. The lines after it give the wavelength, an intensities label, lambda1, then lambda,
// weightD and weightM, then SCIO, the flag, a deltaD value, a skipped line and the cycle count.
std::string AlbFile(const std::string& speciesBlock, const std::string& dataName, const std::string& flag) {
  return "# job file\n"
         "Job title\n"
         "5 6 7 90 90 90\n"
         "14 1 16 16 16\n"
         "anything\n" +
         speciesBlock + dataName + "\n" +
         "0.71073\n"
         "intensities text\n"
         "0.002\n"
         "0.003 1.5 0.5\n"
         "0.5\n" +
         flag + "\n" +
         "0.25\n"
         "ignored\n"
         "77\n";
}

}  // namespace

TEST(AlbFile, ReadsParametersAndTheFlagOnLineNine) {
  struct Case {
    const char* flag;
    double deltaD;
  };
  // Flag "0" makes the reader take deltaD from the following line, 0.25. Flag "1" leaves deltaD at
  // 0.
  const Case cases[] = {{"0", 0.25}, {"1", 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    TempDir dir;
    auto data = NewDataSet(dir, "job.alb", AlbFile("2\nSi 8\nO 16\n", "data.mem", c.flag));
    MessageCapture capture;
    ASSERT_TRUE(ReadAlbFile(*data, dir.File("job.alb")));
    const MEMSettings& s = data->settings_;
    EXPECT_DOUBLE_EQ(s.deltaD_, c.deltaD);
    EXPECT_STREQ(data->title_, "Job title");
    EXPECT_EQ(data->cell_.number_, 14);
    EXPECT_EQ(data->gridSize_[0], 16);
    EXPECT_EQ(s.intensityData_, 1);
    EXPECT_DOUBLE_EQ(s.weightCn_[0], 0.4);
    EXPECT_DOUBLE_EQ(s.weightCn_[2], 0.2);
    EXPECT_DOUBLE_EQ(s.wavelength_, 0.71073);
    EXPECT_DOUBLE_EQ(s.lambda_, 0.003);
    EXPECT_DOUBLE_EQ(s.weightD_, 1.5);
    EXPECT_DOUBLE_EQ(s.weightM_, 0.5);
    EXPECT_FLOAT_EQ(s.scio_, 0.5f);
    EXPECT_EQ(s.maxCycles_, 77);
    // The data path is resolved in the job file's directory. The output path takes the data file's
    // name with an .out extension, and the .mem extension sets the file type.
    EXPECT_EQ(s.dataPath_, dir.File("data.mem"));
    EXPECT_EQ(s.fileType_, kFileTypeMem);
    EXPECT_EQ(s.outPath_, dir.File("data.out"));
    ASSERT_EQ(data->species_.size(), 2u);
    EXPECT_EQ(data->speciesCounts_, (std::vector<double>{8, 16}));
    // Reading echoes exactly these lines and nothing else, in this order.
    EXPECT_EQ(capture.text(), "nChem=2\nhkl file: " + dir.File("data.mem") +
                                  "\nwave length: 0.71073\nintensities: intensities text\n"
                                  "lambda1: 0.002\nSCIO: 0.5\n");
  }
}

// A species count of 0 makes the next line supply the scale, 2.5, and the two totals, 100 and -4.
// The later lines are still read, as the cycle count of 77 shows.
TEST(AlbFile, WithoutSpeciesTheNextLineGivesScaleAndTotals) {
  TempDir dir;
  auto data = NewDataSet(dir, "job.alb", AlbFile("0\n2.5 100 -4\n", "data.mem", "1"));
  MessageCapture capture;
  ASSERT_TRUE(ReadAlbFile(*data, dir.File("job.alb")));
  EXPECT_DOUBLE_EQ(data->settings_.scale_, 2.5);
  EXPECT_DOUBLE_EQ(data->totalScattering_[0], 100.0);
  EXPECT_DOUBLE_EQ(data->totalScattering_[1], -4.0);
  EXPECT_EQ(data->species_.size(), 0u);
  EXPECT_EQ(data->settings_.maxCycles_, 77);
}

TEST(AlbFile, LoadFollowsTheJobFileToItsDataFile) {
  TempDir dir;
  WriteTextFile(dir.File("data.mem"), MemFile("5 6 7 90 100 90", "14 1 8 8 8", "10 0", "1\n1 0 0 3 0 1\n0\n0\n"));
  // other.alb is itself a job file, naming job.alb as its reflection file.
  WriteTextFile(dir.File("other.alb"), AlbFile("0\n1 1 0\n", "job.alb", "1"));
  struct Case {
    const char* named;
    bool loaded;
    const char* message;
  };
  // Naming data.mem loads its one isolated reflection. Naming another job file is refused with the
  // message shown, and Load returns false.
  const Case cases[] = {
      {"data.mem", true, "hkl file: "},
      {"other.alb", false, "The job file names no reflection file that can be read:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    auto data = NewDataSet(dir, "job.alb", AlbFile("0\n1 1 0\n", c.named, "1"));
    MessageCapture capture;
    EXPECT_EQ(data->Load(), c.loaded) << capture.text();
    EXPECT_NE(capture.text().find(c.message), std::string::npos) << capture.text();
    if (c.loaded) {
      EXPECT_EQ(data->isolatedCount_, 1);
      EXPECT_EQ(data->settings_.fileType_, kFileTypeMem);
    }
  }
}

TEST(AlbFile, StartStepNeedsTheFileAndItsCell) {
  TempDir dir;
  // short.alb breaks off after three lines, and its cell line has only four numbers.
  WriteTextFile(dir.File("short.alb"), "Title\n5 6 7 90\n14 1 8 8 8\n");
  WriteTextFile(dir.File("good.alb"), AlbFile("0\n1 1 0\n", "data.hkl", "1"));
  struct Case {
    const char* name;
    bool result;
    const char* message;
  };
  // short.alb expects an empty message, which any output contains, so only the false result is
  // checked there.
  const Case cases[] = {
      {"missing.alb", false, "Input file could not be opened.\n"},
      {"short.alb", false, ""},
      {"good.alb", true, "hkl file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = NewDataSet(dir, "placeholder.mem", "");
    MessageCapture capture;
    EXPECT_EQ(StartAlbFile(*data, dir.File(c.name)), c.result);
    // Checked for every case, including the file that cannot be opened: StartAlbFile leaves
    // intensityData_ at 1 whatever the outcome.
    EXPECT_EQ(data->settings_.intensityData_, 1);
    EXPECT_NE(capture.text().find(c.message), std::string::npos) << capture.text();
  }
}
