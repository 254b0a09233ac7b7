// The built program run as a user would: messages and exit status.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "support/TestSupport.h"

using oska_test::RunOska;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

// Each failure path checked below ends its output with this prompt, even when standard input is
// empty.
const char kPressEnter[] = "Press Enter key to exit.\n";

// Falls back to the given path when realpath fails, so a missing directory still yields a usable
// expected string; resolving links makes the expectation match a path built from the working
// directory, which getcwd reports without symbolic links.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

TEST(RunOska, UnsupportedDataFileType) {
  TempDir dir;
  const std::string top = RealPath(dir.path());
  // The file does not exist, yet the message is about its type: the extension is judged before any
  // attempt to open the file.
  const auto result = RunOska("data.txt", top);  // relative: resolved against the working directory
  EXPECT_EQ(result.output, "The file type is not supported:\n" + top + "/data.txt\n" + kPressEnter);
  EXPECT_EQ(result.exitStatus, 1);
}

// Without an optimisation the density written would be the start's, not a
// result (a cell holding 0.0008 of its 112 electrons): such values are
// refused before anything is read or written.
TEST(RunOska, AlgorithmThatRunsNoOptimisationIsRefused) {
  // Values between and beyond the accepted set 0, 1, 3, 4 and 5: a gap, one past the end and a
  // large one, each refused with the same message.
  for (const char* value : {"2", "6", "99"}) {
    TempDir dir;
    WriteTextFile(dir.File("m.mem"),
                  "#\nValues\n5 5 5 90 90 90\nP 1\n1 1 8 8 8\n10 0\n2\n1 0 0 2 0 0.1\n0 1 0 2 0 0.1\n0\n0\n");
    WriteTextFile(dir.File("m.oska"), std::string("data m.mem\nalgorithm ") + value + "\nmax_cycles 2\n");
    const auto result = RunOska(dir.File("m.oska"), dir.path());
    EXPECT_EQ(result.output, std::string("algorithm ") + value +
                                 " runs no optimisation; use 0 (ZSPA), 1 (L-BFGS), 3 (ZSPA, then L-BFGS), 4 (dual "
                                 "Newton) or 5 (by the data).\n" +
                                 kPressEnter)
        << value;
    EXPECT_EQ(result.exitStatus, 1) << value;
    // The refusal comes before the analysis, so no density file may appear.
    EXPECT_FALSE(oska_test::FileExists(dir.File("m.pgrid"))) << value;
  }
}

TEST(RunOska, DataFileGivenDirectlyIsSetUpInTheDialogueThenRead) {
  TempDir dir;
  const std::string path = dir.File("quartz.fos");
  // An empty string as standard input gives the dialogue no answers; the run must still reach the
  // reader and end.
  const auto result = RunOska(path, dir.path(), "");
  // The questions come first (not the file name, which was given); then the
  // reader reports the missing file and the run ends.
  EXPECT_EQ(result.output.rfind("\n# From which densities will you start?\n", 0), 0u) << result.output;
  const std::string ending = "Input file could not be opened.\n" + path +
                             "\n  (No such file or directory)\nFailed to read input file:\n" + path + "\n" +
                             kPressEnter;
  // Guards the substr below: with a shorter output, size() - ending.size() would wrap around as an
  // unsigned value and substr would throw instead of failing the check.
  ASSERT_GE(result.output.size(), ending.size());
  EXPECT_EQ(result.output.substr(result.output.size() - ending.size()), ending);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(RunOska, MissingConditionFile) {
  TempDir dir;
  const std::string path = dir.File("missing.oska");
  const auto result = RunOska(path, dir.path());
  EXPECT_EQ(result.output, "Input file could not be opened.\n" + path +
                               "\n  (No such file or directory)\nFailed to read condition file:\n" + path + "\n" +
                               kPressEnter);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(RunOska, ConditionFileNamingAMissingDataFile) {
  TempDir dir;
  const std::string path = dir.File("si.oska");
  WriteTextFile(path, "#OSKA_FORMAT_VER 1.0\nperform MEM(F)\ndata si.mem\nmax_cycles 10\n");
  // The working directory is "/", so the expected path dir.File("si.mem") shows the data file is
  // found beside the condition file, not in the working directory.
  const auto result = RunOska(path, "/");
  // The reader reports the file, the entry point ends the run: one Enter wait.
  const std::string data = dir.File("si.mem");
  EXPECT_EQ(result.output, "Input file could not be opened.\n" + data +
                               "\n  (No such file or directory)\nFailed to read input file:\n" + data + "\n" +
                               kPressEnter);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(RunOska, ConditionFileNamingATextFile) {
  TempDir dir;
  const std::string path = dir.File("si.oska");
  WriteTextFile(path, "data si.txt\n");
  const auto result = RunOska(path, dir.path());
  EXPECT_EQ(result.output, "The data file named in " + path +
                               " cannot be used: its extension names no format the program reads (.mem, .mep, "
                               ".fos, .fcf, .hkl, .ffo, .BayMEM or .alb).\n" +
                               dir.File("si.txt") + "\nFailed to read condition file:\n" + path + "\n" +
                               kPressEnter);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(RunOska, MissingPreferencesAndJobFilesEndTheRun) {
  TempDir dir;
  // Neither file exists; only the closing lines are compared, since the leading message differs
  // between the two kinds.
  for (const char* name : {"zebar.prf", "job.alb"}) {
    const std::string path = dir.File(name);
    const auto result = RunOska(path, dir.path());
    EXPECT_NE(result.output.find(path + "\n" + kPressEnter), std::string::npos) << result.output;
    EXPECT_EQ(result.exitStatus, 1) << name;
  }
}

TEST(RunOska, EmptyStandardInputDoesNotBlockTheFailureEnd) {
  TempDir dir;
  // A missing .txt file with empty input: the wait for Enter meets end of input and must not hang
  // the run.
  const auto result = RunOska(dir.File("x.txt"), dir.path(), "");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.output.find(kPressEnter), std::string::npos);
}

TEST(RunOska, BinaryConditionFileEndsCleanly) {
  TempDir dir;
  const std::string path = dir.File("noise.oska");
  std::string noise;
  // 7919 is odd, so it has no common factor with 256 and the bytes run through all 256 values,
  // each 16 times in 4096; i = 1 gives 7919 mod 256 = 239.
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919) % 256));
  WriteTextFile(path, noise);
  const auto result = RunOska(path, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.output.find("Failed to read condition file:\n" + path + "\n"), std::string::npos);
}
