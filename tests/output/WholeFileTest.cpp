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

TEST(WholeFile, TheTemporaryNameFitsTheFileSystemAndIsNeverShared) {
  struct Case {
    std::string target;
    size_t nameMax;
    std::string expected;
  };
  const std::string longName(250, 'n');
  const Case cases[] = {
      {"/data/run/si.pgrid", 255, "/data/run/.si.pgrid.XXXXXX"},
      {"si.out", 255, ".si.out.XXXXXX"},
      // A name that fits only just: the template is cut to the limit.
      {"/d/" + longName, 255, "/d/." + longName.substr(0, 247) + ".XXXXXX"},
      {"/d/abcdefgh", 12, "/d/.abcd.XXXXXX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(WholeFileTemporaryTemplate(c.target, c.nameMax), c.expected);
  }

  // A target whose own name fits is written, however long that name is.
  TempDir dir;
  const std::string target = dir.File(longName + ".pgrid").substr(0, dir.path().size() + 1 + 255);
  ASSERT_TRUE(WriteWhole(target, "long\n"));
  EXPECT_EQ(ReadTextFile(target), "long\n");

  // Two writers of one target at once (two runs of one data set): each has
  // its own temporary file, and the target is whole either way.
  const std::string shared = dir.File("si.fba");
  WholeFile first(shared), second(shared);
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(second.Open());
  EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
  std::fputs("first\n", first.Stream());
  std::fputs("second\n", second.Stream());
  ASSERT_TRUE(second.Commit());
  ASSERT_TRUE(first.Commit());
  EXPECT_EQ(ReadTextFile(shared), "first\n");
  EXPECT_EQ(Names(dir).size(), 2u);
}

// A symbolic link at the target is replaced itself: what it points to is
// never written through it.
TEST(WholeFile, ALinkAtTheTargetIsReplacedAndItsTargetKept) {
  TempDir dir;
  const std::string elsewhere = dir.File("precious.txt");
  WriteTextFile(elsewhere, "keep me\n");
  const std::string path = dir.File("sample_analysis.txt");
  ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
  ASSERT_TRUE(WriteWhole(path, "analysis\n"));
  EXPECT_EQ(ReadTextFile(elsewhere), "keep me\n");
  struct stat status;
  ASSERT_EQ(lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(ReadTextFile(path), "analysis\n");
}

// The files of a set replace the earlier ones together, or none of them
// does: a failure of one (here a folder in the way, found before or at the
// write) keeps every earlier file and leaves no temporary file. Without an
// earlier set the files that could be written are put in place.
TEST(WholeFileSet, ReplacesAllOrNone) {
  enum class Obstacle { kNone, kFolderBeforeOpen, kFolderAfterCommit };
  struct Case {
    Obstacle obstacle;
    bool earlier;   // files of an earlier run stand at the targets
    bool replaced;  // the new files are in place afterwards
  };
  const Case cases[] = {{Obstacle::kNone, true, true},
                        {Obstacle::kFolderBeforeOpen, true, false},
                        {Obstacle::kFolderAfterCommit, true, false},
                        {Obstacle::kFolderBeforeOpen, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.obstacle) * 10 + c.earlier);
    TempDir dir;
    const std::vector<std::string> names = {"si.pgrid", "si.fba", "si.out"};
    if (c.earlier)
      for (const std::string& name : names) WriteTextFile(dir.File(name), "old " + name);
    const std::string blocked = dir.File("si_eps.raw");
    if (c.obstacle == Obstacle::kFolderBeforeOpen) {
      ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    }
    oska_test::MessageCapture capture;
    int failures = 0;
    {
      WholeFileSet set;
      for (const std::string& name : names) EXPECT_TRUE(WriteWhole(dir.File(name), "new " + name));
      WriteWhole(blocked, "histogram");
      if (c.obstacle == Obstacle::kFolderAfterCommit) {
        ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
      }
      failures = set.Replace();
    }
    EXPECT_EQ(failures, c.obstacle == Obstacle::kNone ? 0 : 1);
    for (const std::string& name : names)
      EXPECT_EQ(ReadTextFile(dir.File(name)), (c.replaced ? "new " : "old ") + name);
    EXPECT_EQ(Names(dir).size(), names.size() + 1);
    EXPECT_EQ(capture.text().find("Failed to write " + blocked + "\n") != std::string::npos,
              c.obstacle != Obstacle::kNone)
        << capture.text();
    EXPECT_EQ(capture.text().find("none of the 4 that could be written") != std::string::npos, !c.replaced)
        << capture.text();
  }
}

}  // namespace
