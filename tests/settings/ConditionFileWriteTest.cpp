/*
 * Checks that WriteConditionFile writes a condition file beside the data file, named by its stem
 * with ".oska", and that ReadConditionFile turns it back into the same MEMSettings and
 * DataSetHeader values. Each test fills a fresh settings record and header inside a TempDir and
 * writes them. It then either reads them back through WriteAndReadBack or searches the written
 * text for exact lines, blank lines included. The last tests cover MakeOutputNames, which derives
 * the folder, base name and output paths from dataPath_, and the reading of a shipped example.
 */
#include <gtest/gtest.h>

#include <string>

#include "run/FileType.h"
#include "run/TestMessageCapture.h"
#include "settings/ConditionFile.h"
#include "settings/LambdaControlMode.h"
#include "settings/OutputNames.h"
#include "settings/WeightRefitMode.h"
#include "support/TestSupport.h"

using oska_test::ReadTextFile;
using oska_test::TempDir;

namespace {

// Writes the condition file of `settings`, reads it back into fresh records.
void WriteAndReadBack(MEMSettings& settings, const DataSetHeader& header, MEMSettings& readSettings,
                      DataSetHeader& readHeader) {
  // ASSERT_TRUE in a void helper only returns from the helper, so on failure the calling test goes
  // on and then fails on its later checks.
  ASSERT_TRUE(WriteConditionFile(settings, header));
  // The write must come first: it fills conditionPath_, which stays empty when writing fails.
  ASSERT_TRUE(ReadConditionFile(settings.conditionPath_, readSettings, readHeader));
}

}  // namespace

TEST(WriteConditionFile, IntensityZspaRunOfAnHklFileComesBack) {
  TempDir dir;
  MEMSettings settings;
  DataSetHeader header;
  settings.dataPath_ = dir.File("quartz.hkl");
  settings.fileType_ = kFileTypeHkl;
  settings.intensityData_ = 1;
  settings.algorithm_ = 0;
  settings.lambdaType_ = 0;
  // Both lambda fields get the same value, so both must come back as 0.025.
  settings.lambda_ = settings.initialLambda_ = 0.025;
  settings.lambdaCoef_ = 0.1f;
  settings.resolution_ = 0.25;
  settings.scio_ = 0.25f;
  // All eight weightCn_ coefficients are compared as one array after the read.
  settings.weightCn_ = {{0.5, 0.25, 0.125, 0, 0, 0, 0, 0.0625}};
  settings.weightD_ = 1.5;
  settings.weightM_ = 0.5;
  settings.sigmaCutoff_ = 2.0;
  settings.epsilon_ = 1e-4;
  settings.restart_ = 1;
  settings.usePrior_ = 1;
  settings.maxCycles_ = 300;
  settings.feedbackMode_ = 0;
  settings.epsOutput_ = 1;
  // The six cell values are three lengths and three angles, here 90, 90 and 120 degrees.
  header.cell_ = {{4.916f, 4.916f, 5.4054f, 90.0f, 90.0f, 120.0f}};
  header.spaceGroupNumber_ = 154;
  header.spaceGroupSetting_ = 1;
  header.speciesSymbols_ = {"Si", "O"};
  header.speciesCounts_ = {3.0, 6.0};

  MEMSettings back;
  DataSetHeader backHeader;
  WriteAndReadBack(settings, header, back, backHeader);
  // The condition path swaps the data file's extension: quartz.hkl becomes quartz.oska in the same
  // folder.
  EXPECT_EQ(settings.conditionPath_, dir.File("quartz.oska"));
  EXPECT_EQ(back.dataPath_, settings.dataPath_);
  EXPECT_EQ(back.fileType_, kFileTypeHkl);
  EXPECT_EQ(back.intensityData_, 1);
  EXPECT_EQ(back.algorithm_, 0);
  EXPECT_EQ(back.lambda_, 0.025);
  EXPECT_EQ(back.initialLambda_, 0.025);
  EXPECT_EQ(back.lambdaCoef_, 0.1f);
  EXPECT_EQ(back.resolution_, 0.25);
  EXPECT_EQ(back.scio_, 0.25f);
  EXPECT_EQ(back.weightCn_, settings.weightCn_);
  EXPECT_EQ(back.weightD_, 1.5);
  EXPECT_EQ(back.weightM_, 0.5);
  EXPECT_EQ(back.sigmaCutoff_, 2.0);
  EXPECT_EQ(back.epsilon_, 1e-4);
  EXPECT_EQ(back.restart_, 1);
  EXPECT_EQ(back.usePrior_, 1);
  EXPECT_EQ(back.maxCycles_, 300);
  EXPECT_EQ(backHeader.cell_, header.cell_);
  EXPECT_EQ(backHeader.spaceGroupNumber_, 154);
  EXPECT_EQ(backHeader.spaceGroupSetting_, 1);
  EXPECT_EQ(backHeader.speciesSymbols_, header.speciesSymbols_);
  EXPECT_EQ(backHeader.speciesCounts_, header.speciesCounts_);
  // The reader also derives the output names, giving quartz.out beside the data.
  EXPECT_EQ(back.outPath_, dir.File("quartz.out"));
  // The whole layout: every comment, keyword, value format and blank line in order.
  EXPECT_EQ(ReadTextFile(settings.conditionPath_),
            ReadTextFile(std::string(OSKA_TEST_DATA_DIR) + "/quartz_zspa.oska"));

  // Rewriting to the same path replaces the file, and the lambda value line becomes "lambda auto",
  // directly followed by the lambda_coef comment.
  settings.lambdaType_ = 1;  // calculated by the program
  ASSERT_TRUE(WriteConditionFile(settings, header));
  EXPECT_NE(ReadTextFile(settings.conditionPath_).find("\nlambda auto\n# The coefficient"), std::string::npos);
}

TEST(WriteConditionFile, TwoDensityMemFileWithLbfgsComesBack) {
  TempDir dir;
  MEMSettings settings;
  DataSetHeader header;
  settings.dataPath_ = dir.File("nacl.mem");
  settings.fileType_ = kFileTypeMemTwoDensities;
  settings.weightD_ = -2.0;
  settings.scio_ = 4.0f;
  settings.algorithm_ = kAlgorithmLbfgs;
  settings.lambdaControl_ = kLambdaControlStandard;  // not the default: must be written to come back
  settings.weightRefit_ = kWeightRefitAtRestarts;
  settings.resolution_ = 0.1;  // a spacing, yet only a comment: the .mem file has its grid

  MEMSettings back;
  DataSetHeader backHeader;
  WriteAndReadBack(settings, header, back, backHeader);
  EXPECT_EQ(back.fileType_, kFileTypeMemTwoDensities);
  // This is checked as the plain number that the read produces for an L-BFGS run.
  EXPECT_EQ(back.algorithm_, 1);
  EXPECT_EQ(back.weightD_, -2.0);
  EXPECT_EQ(back.scio_, 4.0f);
  EXPECT_EQ(back.intensityData_, 0);
  EXPECT_EQ(back.lambdaControl_, kLambdaControlStandard);
  EXPECT_EQ(back.weightRefit_, kWeightRefitAtRestarts);
  EXPECT_TRUE(backHeader.speciesSymbols_.empty());

  const std::string text = ReadTextFile(settings.conditionPath_);
  // rfind with position 0 is a starts-with test: the format line and the perform line open the
  // file, followed by one blank line.
  EXPECT_EQ(text.rfind("#OSKA_FORMAT_VER 1.0\nperform MEM(F)\n\n", 0), 0u);
  // The data line holds only the file name, because the data lies in the folder of the condition
  // file.
  EXPECT_NE(text.find("\ndata nacl.mem\n\n"), std::string::npos);
  EXPECT_NE(text.find("with a negative bc value.\nMem_file_type 1\n\n"), std::string::npos);
  // The resolution is written only as a comment, with six decimals: 0.1 becomes 0.100000.
  EXPECT_NE(text.find("\n# resolution 0.100000\n\n"), std::string::npos);
  // Epsilon was never set here and appears only commented out, as 0.001.
  EXPECT_NE(text.find("\n# epsilon 0.001\n\n"), std::string::npos);
  EXPECT_NE(text.find("\nscale_sigma 0.5\n\n"), std::string::npos);
  EXPECT_EQ(text.find("\nlambda "), std::string::npos);  // L-BFGS: no multiplier lines
  EXPECT_EQ(text.find("\nlambda_coef"), std::string::npos);
  // An empty header with a .hkl file still writes a default cell line (see below); this .mem file
  // gets none.
  EXPECT_EQ(text.find("\ncell"), std::string::npos);
}

// The default runs ZSPA first: its multiplier lines are written with the
// L-BFGS control, and all come back.
TEST(WriteConditionFile, DefaultCombinedRunKeepsTheSettingsOfBothAlgorithms) {
  TempDir dir;
  MEMSettings settings;
  DataSetHeader header;
  settings.dataPath_ = dir.File("si.mem");
  settings.fileType_ = kFileTypeMem;
  settings.lambdaCoef_ = 0.08f;
  MEMSettings back;
  DataSetHeader backHeader;
  WriteAndReadBack(settings, header, back, backHeader);
  // Left at its default, the algorithm is written as "algorithm 5" and read back as
  // kAlgorithmByData.
  EXPECT_EQ(back.algorithm_, kAlgorithmByData);
  EXPECT_EQ(back.lambdaCoef_, 0.08f);
  EXPECT_EQ(back.lambdaType_, kLambdaTypeCalculated);
  EXPECT_EQ(back.lambdaControl_, kLambdaControlFast);
  const std::string text = ReadTextFile(settings.conditionPath_);
  EXPECT_NE(text.find("\nalgorithm 5\n"), std::string::npos);
  EXPECT_NE(text.find("\nlambda auto\n"), std::string::npos);
  EXPECT_NE(text.find("\nlambda_control fast\n"), std::string::npos);
}

TEST(WriteConditionFile, ResolutionLineOfAnHklFileFollowsItsValue) {
  TempDir dir;
  // A fresh record for each value keeps one pass from leaking into the next.
  for (double resolution : {0.2, 0.0}) {
    MEMSettings settings;
    DataSetHeader header;
    settings.dataPath_ = dir.File("x.hkl");
    settings.fileType_ = kFileTypeHkl;
    settings.resolution_ = resolution;
    ASSERT_TRUE(WriteConditionFile(settings, header));
    const std::string text = ReadTextFile(settings.conditionPath_);
    // An untouched header writes the placeholder cell 1 1 1 90 90 90 and space group 1, setting 1.
    EXPECT_NE(text.find("\ncell   1 1 1 90 90 90\n# Space group number and setting.\nspace_group 1 1\n"),
              std::string::npos);
    const bool comment = text.find("\n# resolution ") != std::string::npos;
    // Only a resolution at or below zero is commented out: 0.2 gives an active line and 0.0 gives
    // "# resolution".
    EXPECT_EQ(comment, resolution <= 0.0) << resolution;
  }
}

TEST(WriteConditionFile, DataFileInAnotherDirectoryIsWrittenRelative) {
  TempDir dir;
  MEMSettings settings;
  DataSetHeader header;
  settings.dataPath_ = dir.File("x.fcf");
  settings.fileType_ = kFileTypeFcf;
  settings.feedbackMode_ = 2;
  ASSERT_TRUE(WriteConditionFile(settings, header));
  const std::string text = ReadTextFile(settings.conditionPath_);
  EXPECT_NE(text.find("\ndata x.fcf\n\n"), std::string::npos);
  // Feedback mode 2 is written as a bare "2" after the comment lines that list the choices.
  EXPECT_NE(text.find("#    and estimated for unobserved reflections).\n# 2. No.\n2\n\n"), std::string::npos);
}

// The folder does not exist, so creating si.oska fails.
TEST(WriteConditionFile, ReportsAFileThatCannotBeCreated) {
  TempDir dir;
  MEMSettings settings;
  DataSetHeader header;
  settings.dataPath_ = dir.File("no/such/dir/si.mem");
  settings.fileType_ = kFileTypeMem;
  oska_test::MessageCapture capture;
  EXPECT_FALSE(WriteConditionFile(settings, header));
  EXPECT_EQ(capture.text(), "Failed to write in " + dir.File("no/such/dir/si.oska") + "\n");
  // After a failed write, conditionPath_ is left empty, so nothing points at a missing file.
  EXPECT_EQ(settings.conditionPath_, "");
}

TEST(MakeOutputNames, BesideTheDataFile) {
  struct Case {
    const char* data;
    const char* dir;
    const char* base;
    const char* stem;
  };
  // Only the last extension goes, and only within the file name: si.data.fcf keeps "si.data", and
  // noext keeps its whole name.
  const Case cases[] = {
      {"/nonexistent_oska/d/si.mem", "/nonexistent_oska/d/", "si", "/nonexistent_oska/d/si"},
      {"/nonexistent_oska/d/si.data.fcf", "/nonexistent_oska/d/", "si.data", "/nonexistent_oska/d/si.data"},
      {"/nonexistent_oska/d/noext", "/nonexistent_oska/d/", "noext", "/nonexistent_oska/d/noext"},
      // A "." in a folder name is no extension: the results stay in that folder.
      {"/nonexistent_oska/run.1/x", "/nonexistent_oska/run.1/", "x", "/nonexistent_oska/run.1/x"},
  };
  for (const Case& c : cases) {
    MEMSettings settings;
    settings.dataPath_ = c.data;
    MakeOutputNames(settings);
    const std::string stem = c.stem;
    EXPECT_EQ(settings.dataDir_, c.dir) << c.data;
    EXPECT_EQ(settings.baseName_, c.base) << c.data;
    EXPECT_EQ(settings.outPath_, stem + ".out") << c.data;
    EXPECT_EQ(settings.pgridPath_, stem + ".pgrid") << c.data;
    EXPECT_EQ(settings.fbaPath_, stem + ".fba") << c.data;
    // The eps file appends "_eps.raw" to the stem instead of swapping in an extension.
    EXPECT_EQ(settings.epsPath_, stem + "_eps.raw") << c.data;
  }
}

// A plain data name in a shipped condition file resolves against that file's folder, not the
// working directory.
TEST(SiliconExample, NamesTheMemFileBesideIt) {
  const std::string path = std::string(OSKA_SOURCE_DIR) + "/examples/si/si.oska";
  MEMSettings settings;
  DataSetHeader header;
  ASSERT_TRUE(ReadConditionFile(path, settings, header));
  EXPECT_EQ(settings.dataPath_, std::string(OSKA_SOURCE_DIR) + "/examples/si/si.mem");
  EXPECT_EQ(settings.fileType_, kFileTypeMem);
  EXPECT_EQ(settings.intensityData_, 0);
  EXPECT_EQ(header.title_, "Silicon");
}
