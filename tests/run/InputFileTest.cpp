// A file that cannot be read is reported with the reason, so that a user
// sees at once whether it is missing, a loop of links, a folder or a pipe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "run/InputFile.h"
#include "run/TestMessageCapture.h"
#include "support/TestSupport.h"

using oska_test::TempDir;
using oska_test::WriteTextFile;

TEST(OpenInputFile, FailuresNameTheirReason) {
  TempDir dir;
  ASSERT_EQ(symlink(dir.File("loop_b").c_str(), dir.File("loop_a").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("loop_a").c_str(), dir.File("loop_b").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.File("pipe.mem").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.File("folder.mem").c_str(), 0700), 0);
  WriteTextFile(dir.File("plain.mem"), "x\n");
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {dir.File("missing.mem"), "No such file or directory"},
      {dir.File("loop_a"), "Too many levels of symbolic links"},
      {dir.File(std::string(300, 'n') + ".mem"), "File name too long"},
      {dir.File("folder.mem"), "Is a directory"},
      {dir.File("pipe.mem"), "not a regular file"},  // opening it would wait for a writer
      {"/dev/null", "not a regular file"},
      {dir.File("plain.mem/x.mem"), "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    oska_test::MessageCapture capture;
    EXPECT_EQ(OpenInputFile(c.path, "rb"), nullptr);
    EXPECT_EQ(capture.text(), "Input file could not be opened.\n" + c.path + "\n  (" + c.reason + ")\n");
  }
}

TEST(OpenInputFile, AFileWithoutReadPermission) {
  // Root reads every file: the refusal exists only for other users.
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which reads files without permission";
  TempDir dir;
  WriteTextFile(dir.File("plain.mem"), "x\n");
  ASSERT_EQ(chmod(dir.File("plain.mem").c_str(), 0), 0);
  oska_test::MessageCapture capture;
  EXPECT_EQ(OpenInputFile(dir.File("plain.mem"), "rb"), nullptr);
  EXPECT_EQ(capture.text(),
            "Input file could not be opened.\n" + dir.File("plain.mem") + "\n  (Permission denied)\n");
}
