// A result file is replaced whole or stays as it was: whatever stands at the
// target (a file, nothing, a pipe nobody reads) and whatever goes wrong on
// the way (a file-size limit standing in for a full disk, a directory in
// the way), no temporary file is left behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "output/WholeFile.h"
#include "run/TestMessageCapture.h"
#include "support/TestSupport.h"

using oska_test::ReadTextFile;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  DIR* folder = opendir(dir.path().c_str());
  if (folder == nullptr) return names;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(folder);
  return names;
}

bool WriteWhole(const std::string& path, const std::string& text) {
  WholeFile file(path);
  if (!file.Open()) return false;
  std::fputs(text.c_str(), file.Stream());
  return file.Commit();
}

enum class Before { kNothing, kFile, kPipe };

TEST(WholeFile, ReplacesWhateverStandsAtTheTarget) {
  for (Before before : {Before::kNothing, Before::kFile, Before::kPipe}) {
    SCOPED_TRACE(static_cast<int>(before));
    TempDir dir;
    const std::string path = dir.File("sample.out");
    if (before == Before::kFile) WriteTextFile(path, "the old report, longer than the new one\n");
    // Nobody reads this pipe: opening it for writing would block for ever.
    if (before == Before::kPipe) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    ASSERT_TRUE(WriteWhole(path, "new\n"));
    EXPECT_EQ(ReadTextFile(path), "new\n");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"sample.out"});
  }
}

TEST(WholeFile, AFailedRenameLeavesTheTargetAndNoTemporary) {
  TempDir dir;
  const std::string path = dir.File("sample.pgrid");
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  {
    oska_test::MessageCapture capture;
    EXPECT_FALSE(WriteWhole(path, "densities"));
    EXPECT_EQ(capture.text(), "Failed to write " + path + "\n  (Is a directory)\n");
  }
  EXPECT_EQ(Names(dir), std::vector<std::string>{"sample.pgrid"});

  // A folder that does not exist: nothing to create the temporary file in.
  const std::string missing = dir.File("no/sample.out");
  oska_test::MessageCapture capture;
  EXPECT_FALSE(WriteWhole(missing, "report"));
  EXPECT_EQ(capture.text(), "Failed to write " + missing + "\n  (No such file or directory)\n");
}

// In a child process whose files may not grow beyond `limitBytes` (the
// write then fails with EFBIG, as it would with ENOSPC on a full disk):
// writes `bytes` bytes through WholeFile; the exit status is 0 when Commit
// succeeded.
int CommitUnderSizeLimit(const std::string& path, size_t bytes, rlim_t limitBytes) {
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {limitBytes, limitBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    WholeFile file(path);
    if (!file.Open()) _exit(2);
    const std::string block(bytes, 'n');
    std::fwrite(block.data(), 1, block.size(), file.Stream());
    _exit(file.Commit() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WholeFile, AWriteThatFailsLeavesTheOldFileByteForByte) {
  struct Case {
    size_t bytes;
    int status;
  };
  // Under the limit, at a buffer boundary, one byte over, far over.
  const Case cases[] = {{1000, 0}, {4096, 0}, {4097, 1}, {200000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TempDir dir;
    const std::string path = dir.File("sample.fba");
    const std::string old = "$FB-MEM-DATA\n1\n    1    0    0  1.0E+00  0.0E+00\n\n";
    WriteTextFile(path, old);
    EXPECT_EQ(CommitUnderSizeLimit(path, c.bytes, 4096), c.status);
    EXPECT_EQ(ReadTextFile(path), c.status == 0 ? std::string(c.bytes, 'n') : old);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"sample.fba"});
  }
}

TEST(WholeFile, TheTemporaryFileLiesBesideTheTargetAndAKilledRunsOneIsReplaced) {
  TempDir dir;
  const std::string path = dir.File("sample.pgrid");
  WriteTextFile(WholeFileTemporaryPath(path), "cut short by a kill");
  ASSERT_TRUE(WriteWhole(path, "whole"));
  EXPECT_EQ(ReadTextFile(path), "whole");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"sample.pgrid"});
  EXPECT_EQ(WholeFileTemporaryPath("/data/run/si.pgrid"), "/data/run/.si.pgrid.tmp");
  EXPECT_EQ(WholeFileTemporaryPath("si.out"), ".si.out.tmp");
}

}  // namespace
