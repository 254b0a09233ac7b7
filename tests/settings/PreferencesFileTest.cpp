// ZEBAR preferences files: the value lines in their order, comments skipped,
// the data file against the preferences file's folder, and damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "run/FileType.h"
#include "run/TestMessageCapture.h"
#include "settings/PreferencesFile.h"
#include "settings/SettingsPrompts.h"
#include "support/TestSupport.h"

using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

// Value lines 0-20 of a complete file, each after a comment line as ZEBAR
// writes them.
std::vector<std::string> FullValueLines(const std::string& dataFile) {
  // Index 0 is the header, 1 the data name, 6 the density choice and 7 the restart value. Index 11
  // holds lambda, weight_d and weight_m, and then come lambda_coef, SCIO, the feedback mode and
  // more, up to index 16 for max_cycles, 18 for weight_cn and 20 for the resolution.
  return {"$PREFERENCES",
          dataFile,
          "si.out",
          "si.pgrid",
          "si.fba",
          "si_eps.raw",
          "0",
          "1",
          "0",
          "1",
          "0",
          "0.02 1.5 0.25",
          "0.1",
          "0.64",
          "2",
          "1",
          "345",
          "1",
          "0.5 0.5 0 0 0 0 0 0",
          "1",
          "0.07"};
}

std::string PreferencesText(const std::vector<std::string>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    // Every value follows a comment line and an empty line, so the reader must skip both to stay
    // in step.
    text += "# line " + std::to_string(i) + "\n\n" + values[i] + "\n";
  }
  return text;
}

struct ReadResult {
  bool ok = false;
  MEMSettings settings;
  std::string messages;
};

// Each call overwrites test.prf and captures everything the reader prints.
ReadResult Read(const TempDir& dir, const std::string& text) {
  const std::string path = dir.File("test.prf");
  WriteTextFile(path, text);
  oska_test::MessageCapture capture;
  ReadResult result;
  result.ok = ReadPreferencesFile(path, result.settings);
  result.messages = capture.text();
  return result;
}

}  // namespace

TEST(ReadPreferencesFile, EveryValueLineLandsInItsField) {
  TempDir dir;
  std::vector<std::string> values = FullValueLines("si.mem");
  values.push_back("999");  // lines after 20 are ignored
  const ReadResult r = Read(dir, PreferencesText(values));
  ASSERT_TRUE(r.ok) << r.messages;
  const MEMSettings& s = r.settings;
  // The data and output names are taken against the folder of the preferences file.
  EXPECT_EQ(s.dataPath_, dir.File("si.mem"));
  EXPECT_EQ(s.fileType_, kFileTypeMem);
  EXPECT_EQ(s.outPath_, dir.File("si.out"));
  EXPECT_EQ(s.restart_, 1);
  EXPECT_EQ(s.algorithm_, 0);
  EXPECT_EQ(s.lambdaType_, 0);
  EXPECT_DOUBLE_EQ(s.lambda_, 0.02);
  EXPECT_DOUBLE_EQ(s.initialLambda_, 0.02);
  EXPECT_DOUBLE_EQ(s.weightD_, 1.5);
  EXPECT_DOUBLE_EQ(s.weightM_, 0.25);
  EXPECT_FLOAT_EQ(s.lambdaCoef_, 0.1f);
  EXPECT_FLOAT_EQ(s.scio_, 0.64f);
  EXPECT_EQ(s.feedbackMode_, 2);
  EXPECT_EQ(s.epsOutput_, 1);
  EXPECT_EQ(s.maxCycles_, 345);
  EXPECT_EQ(s.savePreferences_, 1);
  EXPECT_EQ(s.weightCn_, (std::array<double, 8>{{0.5, 0.5, 0, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(s.usePrior_, 1);
  EXPECT_DOUBLE_EQ(s.resolution_, 0.07);
}

// However the program was started, a data name is read from the folder of
// the preferences file, sub-folders and ".." included.
TEST(ReadPreferencesFile, DataPathsAreTakenFromThePreferencesFolder) {
  TempDir dir;
  // Each pair is the written name and the expected path below the temp folder, with prf holding
  // the preferences file.
  const std::pair<const char*, const char*> cases[] = {
      {"sub/si.mem", "prf/sub/si.mem"}, {"./sub/si.mem", "prf/sub/si.mem"}, {"../si.mem", "si.mem"}};
  // Only the folders are made; the data files themselves are never created, yet the reads succeed.
  ASSERT_EQ(system(("mkdir -p '" + dir.File("prf/sub") + "'").c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string path = dir.File("prf/test.prf");
    WriteTextFile(path, PreferencesText(FullValueLines(c.first)));
    MEMSettings settings;
    oska_test::MessageCapture capture;
    ASSERT_TRUE(ReadPreferencesFile(path, settings)) << capture.text();
    EXPECT_EQ(settings.dataPath_, dir.File(c.second));
  }
}

TEST(ReadPreferencesFile, EdgeCases) {
  struct Case {
    const char* name;
    std::string dataFile;
    int lines;             // value lines kept (the file is cut after them)
    int densityLineValue;  // written on line 6
    bool ok;
    int fileType;
    double resolution;
    const char* message;  // empty: none expected
  };
  const Case cases[] = {
      {".mep with 1 on line 6 becomes the refused type 9", "zro2.mep", 21, 1, true, kFileTypeMepTwoDensities, 0.07,
       ""},
      {".mem with 1 on line 6: two densities", "tio2.mem", 21, 1, true, kFileTypeMemTwoDensities, 0.07, ""},
      {"line 6 on an .fcf file changes nothing", "x.fcf", 21, 1, true, kFileTypeFcf, 0.07, ""},
      {"line 6 neither 0 nor 1", "si.mem", 21, 5, true, kFileTypeMem, 0.07, "is neither 0 (one density) nor 1"},
      {"without line 20 the resolution stays 0 (the grid from the data)", "si.BayMEM", 20, 0, true, kFileTypeBayMem,
       0.0, ""},
      {"a data file of an unsupported type", "si.txt", 21, 0, false, kFileTypeUnsupported, 0.0,
       "cannot be used: its extension names no format the program reads"},
      {"only the header line", "si.mem", 1, 0, false, 0, 0.0, "The preferences file names no data file:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> values = FullValueLines(c.dataFile);
    values[6] = std::to_string(c.densityLineValue);
    // Shrinking the list cuts the file: 20 lines drop the resolution, and 1 line leaves only the
    // header.
    values.resize(c.lines);
    const ReadResult r = Read(dir, PreferencesText(values));
    EXPECT_EQ(r.ok, c.ok) << r.messages;
    // With only the header there is no data line, so the file type is not checked.
    if (c.lines > 1) {
      EXPECT_EQ(r.settings.fileType_, c.fileType);
    }
    EXPECT_DOUBLE_EQ(r.settings.resolution_, c.resolution);
    // An empty expected message means the read must print nothing at all.
    if (*c.message != '\0') {
      EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
    } else {
      EXPECT_EQ(r.messages, "");
    }
  }
}

TEST(ReadPreferencesFile, ZebarWeightingIsTheStartingPoint) {
  TempDir dir;
  std::vector<std::string> values = FullValueLines("si.mem");
  values.resize(11);  // cut before the lambda and weighting line
  ReadResult r = Read(dir, PreferencesText(values));
  ASSERT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.settings.weightD_, 0.0);
  EXPECT_EQ(r.settings.weightM_, 0.0);
  EXPECT_EQ(r.settings.weightCn_, (std::array<double, 8>{{1, 0, 0, 0, 0, 0, 0, 0}}));
}

TEST(ReadPreferencesFile, DamagedFilesKeepTheValuesTheyCannotRead) {
  TempDir dir;
  std::vector<std::string> values = FullValueLines("si.mem");
  values[7] = std::string(500, '9');  // an overlong line: cut, and no number an int can hold
  values[16] = "many";
  values[13] = "-4";  // SCIO must stay positive
  values[11] = "0.5 junk";
  ReadResult r = Read(dir, PreferencesText(values) + std::string(300, 'x'));  // no line end at the end
  ASSERT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.settings.restart_, 0);
  // "many" cannot be read, so max_cycles keeps 1000; the negative SCIO is refused and keeps 1.0.
  EXPECT_EQ(r.settings.maxCycles_, 1000);
  EXPECT_FLOAT_EQ(r.settings.scio_, 1.0f);
  // From "0.5 junk", lambda takes the leading number while weight_d stays 0.
  EXPECT_DOUBLE_EQ(r.settings.lambda_, 0.5);
  EXPECT_DOUBLE_EQ(r.settings.weightD_, 0.0);
  EXPECT_DOUBLE_EQ(r.settings.resolution_, 0.07);
}

TEST(ReadPreferencesFile, MissingFileIsReported) {
  TempDir dir;
  MEMSettings settings;
  oska_test::MessageCapture capture;
  EXPECT_FALSE(ReadPreferencesFile(dir.File("none.prf"), settings));
  // The message names the path and then the system's reason in brackets.
  EXPECT_EQ(capture.text(),
            "Input file could not be opened.\n" + dir.File("none.prf") + "\n  (No such file or directory)\n");
}
