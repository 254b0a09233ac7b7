// The course of an analysis: the cycle log NAME_cycles.csv beside the
// results, one row per cycle, and on a terminal one status line in place of
// the cycle lines (every line through a pipe or with --verbose).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

using oska_test::ReadTextFile;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

constexpr double kRunSeconds = 120.0;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator && separator == ',') parts.push_back("");
  return parts;
}

void WriteSilicon(const TempDir& dir, const std::string& extra) {
  WriteTextFile(dir.File("si.mem"), ReadTextFile(OSKA_SOURCE_DIR "/examples/si/si.mem"));
  WriteTextFile(dir.File("si.oska"), "#OSKA_FORMAT_VER 1.0\nperform MEM(F)\ndata si.mem\n" + extra);
}

// The final CONSTR of a report (its second "  CONSTR = " line).
double FinalConstr(const std::string& report) {
  const size_t first = report.find("  CONSTR = ");
  const size_t second = report.find("  CONSTR = ", first + 1);
  return second == std::string::npos ? -1.0 : std::atof(report.c_str() + second + 11);
}

struct LogCase {
  const char* name;
  const char* settings;
  bool entropyAndSlope;  // L-BFGS computes both every cycle, ZSPA neither
};

class CycleLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(CycleLog, HoldsOneRowPerCycleEndingWhereTheReportEnds) {
  const LogCase& c = GetParam();
  TempDir dir;
  WriteSilicon(dir, std::string("max_cycles 40\n") + c.settings);
  const auto result = oska_test::RunOska(dir.File("si.oska"), dir.path(), "");
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  const std::vector<std::string> lines = Split(ReadTextFile(dir.File("si_cycles.csv")), '\n');
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "cycle,CONSTR,lambda,RF,wRF,entropy,dQdR,seconds");
  double lastSeconds = 0.0;
  for (size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> fields = Split(lines[k], ',');
    ASSERT_EQ(fields.size(), 8u) << lines[k];
    EXPECT_EQ(std::atoi(fields[0].c_str()), static_cast<int>(k)) << lines[k];
    EXPECT_EQ(!fields[5].empty(), c.entropyAndSlope) << lines[k];
    EXPECT_EQ(!fields[6].empty(), c.entropyAndSlope) << lines[k];
    const double seconds = std::atof(fields[7].c_str());
    EXPECT_GE(seconds, lastSeconds);
    lastSeconds = seconds;
  }
  // The last row is the cycle the results hold (a ZSPA run counts the
  // cycle it stops before).
  const std::vector<std::string> last = Split(lines.back(), ',');
  const double constr = FinalConstr(ReadTextFile(dir.File("si.out")));
  EXPECT_NEAR(std::atof(last[1].c_str()), constr, 1e-6 * constr);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, CycleLog,
                         ::testing::Values(LogCase{"Lbfgs", "algorithm 1\n", true},
                                           LogCase{"Zspa", "algorithm 0\n", false},
                                           // silicon needs no hand-over: ZSPA alone
                                           LogCase{"Default", "", false}),
                         [](const ::testing::TestParamInfo<LogCase>& info) { return info.param.name; });

int CountLines(const std::string& text, const std::string& start) {
  int count = 0;
  for (const std::string& line : Split(text, '\n'))
    if (line.compare(0, start.size(), start) == 0) ++count;
  return count;
}

// The zinc oxide example with L-BFGS, about 180 cycles of a block each: on
// a terminal (script gives it one) under 300 lines and the status line;
// through a pipe, or with --verbose, the cycle lines.
TEST(CycleDisplay, ATerminalShowsAStatusLineAPipeEveryTenthCycle) {
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "script (bsdutils) is not installed";
  struct Case {
    const char* name;
    bool terminal;
    const char* option;
    bool cycleLines;
  };
  const Case cases[] = {
      {"terminal", true, "", false}, {"verbose", true, "--verbose ", true}, {"pipe", false, "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* name : {"zno.mem", "zno.oska"})
      WriteTextFile(dir.File(name), ReadTextFile(std::string(OSKA_SOURCE_DIR "/examples/zno/") + name));
    WriteTextFile(dir.File("zno.oska"), ReadTextFile(dir.File("zno.oska")) + "algorithm 1\n");
    const std::string program = oska_test::QuotedOskaBinary() + " " + c.option + "zno.oska";
    const std::string command = c.terminal
                                    ? "script -q -e -c \"" + program + "\" /dev/null < /dev/null > out.txt 2>&1"
                                    : program + " < /dev/null 2>&1 | cat > out.txt";
    const int child = oska_test::StartShellCommand(command, dir.path());
    const int status = oska_test::WaitForExit(child, kRunSeconds);
    const std::string output = ReadTextFile(dir.File("out.txt"));
    ASSERT_EQ(status, 0) << output.substr(0, 2000);
    const int lines = CountLines(output, "");
    // Cycle 0 belongs to the set-up summary, shown in every case.
    const int cycleBlocks = CountLines(output, " CYCLE ") - CountLines(output, " CYCLE 0:");
    if (c.cycleLines) {
      EXPECT_GT(cycleBlocks, 90);
      EXPECT_EQ(output.find("\r cycle "), std::string::npos);
    } else {
      EXPECT_LT(lines, 300);
      EXPECT_EQ(cycleBlocks, 0);
      EXPECT_NE(output.find("\r cycle "), std::string::npos);
    }
    EXPECT_NE(output.find("Total Elapsed time"), std::string::npos);
  }
}

}  // namespace
