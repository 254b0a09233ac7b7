// The result files of a run replace those of an earlier run whole or not at
// all. A file-size limit (ulimit -f) stands in for a full disk: with the
// signal it raises ignored, the writes past the limit fail (EFBIG as with
// ENOSPC); with the signal at its default the process is killed in the
// middle of a write.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

using oska_test::FileExists;
using oska_test::ReadTextFile;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

constexpr double kRunSeconds = 60.0;
// Two runs whose every result file differs.
constexpr int kEarlierCycles = 3;
constexpr int kLaterCycles = 6;
const std::vector<std::string> kResultFiles = {"si.out", "si_eps.raw", "si.pgrid", "si.fba"};

void WriteSiliconRun(const TempDir& dir, int cycles, const std::string& extra = "") {
  WriteTextFile(dir.File("si.mem"), ReadTextFile(OSKA_SOURCE_DIR "/examples/si/si.mem"));
  WriteTextFile(dir.File("si.oska"), "#OSKA_FORMAT_VER 1.0\nperform MEM(F)\ndata si.mem\nalgorithm 1\nmax_cycles " +
                                         std::to_string(cycles) + "\n" + extra);
}

std::vector<std::string> ReadAll(const TempDir& dir) {
  std::vector<std::string> contents;
  for (const std::string& name : kResultFiles) contents.push_back(ReadTextFile(dir.File(name)));
  return contents;
}

// Runs the program with the files it writes limited to `kilobytes`; with
// `killed` the limit's signal ends it, otherwise the write fails. The exit
// status, 128 + N after a signal N.
int RunLimited(const TempDir& dir, int kilobytes, bool killed) {
  const std::string signal = killed ? "ulimit -c 0; " : "trap '' XFSZ; ";
  // The messages go through a pipe to a writer outside the limit; the
  // pipeline's status is the program's.
  const std::string command = "set -o pipefail; { " + signal + "ulimit -S -f " + std::to_string(kilobytes) +
                              "; exec " + oska_test::QuotedOskaBinary() +
                              " si.oska < /dev/null; } 2>&1 | cat > out.txt";
  const int child = oska_test::StartShellCommand(command, dir.path());
  return oska_test::WaitForExit(child, kRunSeconds);
}

// Temporary files are hidden ones beside their targets.
bool NoTemporaryFileLeft(const TempDir& dir) {
  DIR* folder = opendir(dir.path().c_str());
  if (folder == nullptr) return false;
  bool none = true;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    none = none && (name == "." || name == ".." || name[0] != '.');
  }
  closedir(folder);
  return none;
}

struct DiskCase {
  int kilobytes;
  std::vector<std::string> failing;  // the files larger than the limit
  const char* message;
};

TEST(WholeResultFiles, WritesThatFailLeaveTheEarlierFilesByteForByte) {
  // After a few cycles si_eps.raw is about 27 KiB, si.pgrid 15 KiB, si.out
  // 12.4 KiB and si.fba 2.4 KiB; the cycle log is far smaller.
  const DiskCase cases[] = {
      {14, {"si_eps.raw", "si.pgrid"}, "2 of the 5 result files could not be written.\n"},
      {8, {"si.out", "si_eps.raw", "si.pgrid"}, "3 of the 5 result files could not be written.\n"},
      // Only the cycle log of six cycles (0.4 KiB) fits.
      {1, kResultFiles, "4 of the 5 result files could not be written.\n"},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.kilobytes);
    TempDir dir;
    WriteSiliconRun(dir, kEarlierCycles);
    ASSERT_EQ(oska_test::RunOska(dir.File("si.oska"), dir.path(), "").exitStatus, 0);
    const std::vector<std::string> before = ReadAll(dir);
    WriteSiliconRun(dir, kLaterCycles);
    EXPECT_EQ(RunLimited(dir, c.kilobytes, false), 1);
    const std::string output = ReadTextFile(dir.File("out.txt"));
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    EXPECT_NE(output.find("File too large"), std::string::npos) << output;
    // The files that fit are not put in place either: the set stays the
    // earlier run's, never a mix of two runs.
    EXPECT_NE(output.find("The earlier result files were kept"), std::string::npos) << output;
    const std::vector<std::string> after = ReadAll(dir);
    for (size_t k = 0; k < kResultFiles.size(); ++k) {
      SCOPED_TRACE(kResultFiles[k]);
      bool fails = false;
      for (const std::string& name : c.failing) fails = fails || name == kResultFiles[k];
      EXPECT_EQ(after[k], before[k]);
      EXPECT_EQ(output.find("Failed to write " + dir.File(kResultFiles[k]) + "\n") != std::string::npos, fails);
    }
    EXPECT_TRUE(NoTemporaryFileLeft(dir));
  }
}

// Killed at a write of each file in turn: every file is the earlier run's,
// as the set is replaced only once all of it is written.
TEST(WholeResultFiles, AKillInTheMiddleOfAWriteLeavesOldOrWholeFiles) {
  TempDir reference;
  WriteSiliconRun(reference, kLaterCycles);
  ASSERT_EQ(oska_test::RunOska(reference.File("si.oska"), reference.path(), "").exitStatus, 0);
  const std::vector<std::string> complete = ReadAll(reference);

  // Killed at the first, the last and a middle block of the density file,
  // then, with the density written, at the epsilon file.
  for (int kilobytes : {1, 8, 14, 20}) {
    SCOPED_TRACE(kilobytes);
    TempDir dir;
    WriteSiliconRun(dir, kEarlierCycles);
    ASSERT_EQ(oska_test::RunOska(dir.File("si.oska"), dir.path(), "").exitStatus, 0);
    const std::vector<std::string> before = ReadAll(dir);
    WriteSiliconRun(dir, kLaterCycles);
    EXPECT_EQ(RunLimited(dir, kilobytes, true), 128 + SIGXFSZ);
    const std::vector<std::string> after = ReadAll(dir);
    for (size_t k = 0; k < kResultFiles.size(); ++k) {
      SCOPED_TRACE(kResultFiles[k]);
      EXPECT_EQ(after[k], before[k]);
      EXPECT_NE(complete[k], before[k]);  // a whole new file would show
    }
  }
}

TEST(WholeResultFiles, APipeAtTheDensityPathIsReplaced) {
  TempDir dir;
  WriteSiliconRun(dir, 10);
  ASSERT_EQ(mkfifo(dir.File("si.pgrid").c_str(), 0600), 0);
  const int child = oska_test::StartShellCommand(
      "exec " + oska_test::QuotedOskaBinary() + " si.oska < /dev/null > out.txt 2>&1", dir.path());
  EXPECT_EQ(oska_test::WaitForExit(child, kRunSeconds), 0) << ReadTextFile(dir.File("out.txt"));
  struct stat status;
  ASSERT_EQ(stat(dir.File("si.pgrid").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

// An empty or cut restart file is the progress of a run that was lost: the
// run stops with status 1 and leaves the file for the user to look at. A
// missing one starts a series from flat densities, as before.
TEST(WholeResultFiles, ARestartFileThatCannotBeReadStopsTheRun) {
  TempDir dir;
  WriteSiliconRun(dir, 10, "restart 1\n");
  WriteTextFile(dir.File("si.pgrid"), "");
  const auto stopped = oska_test::RunOska(dir.File("si.oska"), dir.path(), "");
  EXPECT_EQ(stopped.exitStatus, 1);
  EXPECT_NE(stopped.output.find("The restart file exists but cannot be used"), std::string::npos) << stopped.output;
  EXPECT_EQ(ReadTextFile(dir.File("si.pgrid")), "");
  EXPECT_FALSE(FileExists(dir.File("si.out")));

  ASSERT_EQ(unlink(dir.File("si.pgrid").c_str()), 0);
  const auto fresh = oska_test::RunOska(dir.File("si.oska"), dir.path(), "");
  EXPECT_EQ(fresh.exitStatus, 0) << fresh.output;
  EXPECT_NE(fresh.output.find("The calculation will be started from flat densities."), std::string::npos);
}

// Four runs of one condition file at once, ten rounds: each ends with
// status 0, and a reader polling the files between and during the runs sees
// every one whole at every moment (the runs are alike, so whole means the
// lone run's content; the report differs only in its times, so its head and
// tail are compared).
TEST(WholeResultFiles, RunsSideBySideLeaveWholeFilesAtEveryMoment) {
  constexpr int kRuns = 4, kRounds = 10;
  constexpr size_t kReportEnds = 400;
  TempDir dir;
  WriteSiliconRun(dir, kLaterCycles);
  const std::string command =
      "OMP_NUM_THREADS=1 exec " + oska_test::QuotedOskaBinary() + " si.oska < /dev/null > /dev/null 2>&1";
  ASSERT_EQ(oska_test::WaitForExit(oska_test::StartShellCommand(command, dir.path()), kRunSeconds), 0);
  const std::vector<std::string> lone = ReadAll(dir);
  auto whole = [&](size_t k, const std::string& text) {
    if (kResultFiles[k] != "si.out") return text == lone[k];
    const std::string& r = lone[k];
    return text.size() > kReportEnds && text.compare(0, kReportEnds, r, 0, kReportEnds) == 0 &&
           text.compare(text.size() - kReportEnds, kReportEnds, r, r.size() - kReportEnds, kReportEnds) == 0;
  };
  std::atomic<bool> running{true};
  std::atomic<int> samples{0}, broken{0};
  std::thread reader([&] {
    while (running) {
      for (size_t k = 0; k < kResultFiles.size(); ++k)
        if (!whole(k, ReadTextFile(dir.File(kResultFiles[k])))) ++broken;
      ++samples;
    }
  });
  int failedRuns = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<int> children;
    for (int r = 0; r < kRuns; ++r) children.push_back(oska_test::StartShellCommand(command, dir.path()));
    for (int child : children) failedRuns += oska_test::WaitForExit(child, kRunSeconds) != 0;
  }
  running = false;
  reader.join();
  EXPECT_EQ(failedRuns, 0);
  EXPECT_EQ(broken.load(), 0) << "of " << samples.load() << " samples";
  EXPECT_GT(samples.load(), kRounds);
  EXPECT_TRUE(NoTemporaryFileLeft(dir));
}

}  // namespace
