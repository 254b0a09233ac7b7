// Failure messages reach standard error as well when standard output goes
// to a log or is closed, so that a failure is never silent; when both
// streams are one file each message is there once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/TestSupport.h"

using oska_test::ReadTextFile;
using oska_test::TempDir;

namespace {

constexpr double kEndWithinSeconds = 30.0;

int RunWithRedirections(const TempDir& dir, const std::string& redirections) {
  const int child = oska_test::StartShellCommand(
      "set -o pipefail; exec " + oska_test::QuotedOskaBinary() + " missing.oska < /dev/null " + redirections,
      dir.path());
  return oska_test::WaitForExit(child, kEndWithinSeconds);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ErrorChannel, FailuresAlsoOnStandardErrorUnlessItIsTheSameFile) {
  struct Case {
    const char* name;
    const char* redirections;
    int inOutput;  // copies of each failure message in out.txt
    int inErrors;  // and in err.txt
  };
  const Case cases[] = {
      {"output to a log", "> out.txt 2> err.txt", 1, 1},
      {"output closed", ">&- 2> err.txt", 0, 1},
      {"both to one log", "> out.txt 2>&1", 1, 0},
      {"both to one pipe", "2>&1 | cat > out.txt", 1, 0},
  };
  const std::string path = "/missing.oska\n  (No such file or directory)\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    EXPECT_EQ(RunWithRedirections(dir, c.redirections), 1);
    const std::string output = ReadTextFile(dir.File("out.txt")), errors = ReadTextFile(dir.File("err.txt"));
    EXPECT_EQ(Occurrences(output, "Input file could not be opened.\n" + dir.path() + path), c.inOutput) << output;
    EXPECT_EQ(Occurrences(errors, "Input file could not be opened.\n" + dir.path() + path), c.inErrors) << errors;
    EXPECT_EQ(Occurrences(output, "Failed to read condition file:\n"), c.inOutput);
    EXPECT_EQ(Occurrences(errors, "Failed to read condition file:\n"), c.inErrors);
    // The prompt is no failure: standard output only.
    EXPECT_EQ(Occurrences(errors, "Press Enter key to exit."), 0);
  }
}

// Only failures: the set-up summary and the cycle lines stay on standard
// output.
TEST(ErrorChannel, StandardErrorHoldsTheFailuresOnly) {
  TempDir dir;
  oska_test::WriteTextFile(dir.File("si.mem"), ReadTextFile(OSKA_SOURCE_DIR "/examples/si/si.mem"));
  oska_test::WriteTextFile(dir.File("si.oska"),
                           "#OSKA_FORMAT_VER 1.0\nperform MEM(F)\ndata si.mem\nmax_cycles 5\n");
  // A folder where the feedback file goes: no one, root included, can replace it.
  ASSERT_EQ(mkdir(dir.File("si.fba").c_str(), 0700), 0);
  const int child = oska_test::StartShellCommand(
      "exec " + oska_test::QuotedOskaBinary() + " si.oska < /dev/null > out.txt 2> err.txt", dir.path());
  EXPECT_EQ(oska_test::WaitForExit(child, kEndWithinSeconds), 1);
  EXPECT_EQ(ReadTextFile(dir.File("err.txt")),
            "Failed to write " + dir.File("si.fba") +
                "\n  (Is a directory)\n1 of the 5 result files could not be written.\n");
  EXPECT_NE(ReadTextFile(dir.File("out.txt")).find("1 of the 5 result files could not be written.\n"),
            std::string::npos);
}

// Messages that cannot reach standard output (a full device) are a failed
// run, said on standard error; a failure keeps its own status.
TEST(ErrorChannel, AStandardOutputThatCannotBeWrittenEndsWithStatusOne) {
  struct Case {
    const char* arguments;
    int statusToTerminal;  // with standard output written whole
  };
  const Case cases[] = {{"--version", 0}, {"--help", 0}, {"missing.oska", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempDir dir;
    for (const char* out : {"out.txt", "/dev/full"}) {
      const int child = oska_test::StartShellCommand(
          "exec " + oska_test::QuotedOskaBinary() + " " + c.arguments + " < /dev/null > " + out + " 2> err.txt",
          dir.path());
      const bool full = std::string(out) == "/dev/full";
      EXPECT_EQ(oska_test::WaitForExit(child, kEndWithinSeconds), full ? 1 : c.statusToTerminal) << out;
      EXPECT_EQ(
          ReadTextFile(dir.File("err.txt")).find("oska: the messages could not be written to standard output (") !=
              std::string::npos,
          full)
          << ReadTextFile(dir.File("err.txt"));
    }
  }
}

}  // namespace
