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

const char kPressEnter[] = "Press Enter key to exit.\n";

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

TEST(RunOska, UnsupportedDataFileType) {
  TempDir dir;
  const std::string top = RealPath(dir.path());
  const auto result = RunOska("data.txt", top);  // relative: resolved against the working directory
  EXPECT_EQ(result.output, "The file type is not supported:\n" + top + "/data.txt\n" + kPressEnter);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(RunOska, DataFileGivenDirectlyReachesTheDataSet) {
  TempDir dir;
  const std::string path = dir.File("quartz.hkl");
  WriteTextFile(path, "   1   0   0  100.00    1.00\n");
  const auto result = RunOska(path, dir.path());
  // The .hkl reader runs; without a condition file there is no cell, and it says so.
  EXPECT_EQ(result.output, "The reflection file gives no unit cell: name the data file in a condition file with the "
                           "keywords cell and space_group.\nFailed to read input file:\n" +
                               path + "\n" + kPressEnter);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(RunOska, MissingConditionFile) {
  TempDir dir;
  const std::string path = dir.File("missing.oska");
  const auto result = RunOska(path, dir.path());
  EXPECT_EQ(result.output, "Input file could not be opened.\n" + path + "\nFailed to read condition file:\n" +
                               path + "\n" + kPressEnter);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(RunOska, ConditionFileNamingAMissingDataFile) {
  TempDir dir;
  const std::string path = dir.File("si.oska");
  WriteTextFile(path, "#OSKA_FORMAT_VER 1.0\nperform MEM(F)\ndata si.mem\nmax_cycles 10\n");
  const auto result = RunOska(path, "/");
  // The reader reports the file and waits, then the entry point does.
  const std::string data = dir.File("si.mem");
  EXPECT_EQ(result.output, "Input file could not be opened.\n" + data + "\n" + kPressEnter +
                               "Failed to read input file:\n" + data + "\n" + kPressEnter);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(RunOska, ConditionFileNamingATextFile) {
  TempDir dir;
  const std::string path = dir.File("si.oska");
  WriteTextFile(path, "data si.txt\n");
  const auto result = RunOska(path, dir.path());
  EXPECT_EQ(result.output, "Failed to read condition file:\n" + path + "\n" + kPressEnter);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(RunOska, NoArgumentEndsWithAClearMessage) {
  TempDir dir;
  const auto result = RunOska("", dir.path());
  EXPECT_EQ(result.output,
            std::string("No input file given: start oska with a condition file (.oska) or a data file.\n") +
                kPressEnter);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(RunOska, PreferencesAndJobFilesAreRefusedForNow) {
  TempDir dir;
  for (const char* name : {"zebar.prf", "job.alb"}) {
    const std::string path = dir.File(name);
    const auto result = RunOska(path, dir.path());
    EXPECT_NE(result.output.find(path + "\n" + kPressEnter), std::string::npos) << result.output;
    EXPECT_EQ(result.exitStatus, 1) << name;
  }
}

TEST(RunOska, EmptyStandardInputDoesNotBlockTheFailureEnd) {
  TempDir dir;
  const auto result = RunOska(dir.File("x.txt"), dir.path(), "");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.output.find(kPressEnter), std::string::npos);
}

TEST(RunOska, BinaryConditionFileEndsCleanly) {
  TempDir dir;
  const std::string path = dir.File("noise.oska");
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919) % 256));
  WriteTextFile(path, noise);
  const auto result = RunOska(path, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.output.find("Failed to read condition file:\n" + path + "\n"), std::string::npos);
}
