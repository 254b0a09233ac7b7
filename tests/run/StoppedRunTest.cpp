// A run stopped from outside (a batch system's SIGTERM at its time limit,
// Ctrl-C, a closed terminal) ends its current cycle, writes its result files
// and exits with 128 + the signal number; a restart continues from the
// files. The zirconia example runs far longer than the seconds waited here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/TestSupport.h"

using oska_test::FileExists;
using oska_test::ReadTextFile;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

constexpr double kEndWithinSeconds = 15.0;

void CopyZirconia(const TempDir& dir, const std::string& extra) {
  WriteTextFile(dir.File("zro2.mep"), ReadTextFile(OSKA_SOURCE_DIR "/examples/zro2/zro2.mep"));
  WriteTextFile(dir.File("zro2.oska"), "#OSKA_FORMAT_VER 1.0\ntitle ZrO2\nperform MEM(I)\ndata zro2.mep\n" + extra);
}

int StartRun(const TempDir& dir) {
  return oska_test::StartShellCommand(
      "exec " + oska_test::QuotedOskaBinary() + " zro2.oska < /dev/null > out.txt 2>&1", dir.path());
}

// The value of the n-th (0-based) "  CONSTR = " line of a report.
double ConstrLine(const std::string& report, int n) {
  size_t at = 0;
  for (int k = 0; k <= n; ++k) {
    at = report.find("  CONSTR = ", at == 0 ? 0 : at + 1);
    if (at == std::string::npos) return -1.0;
  }
  return std::strtod(report.c_str() + at + 11, nullptr);
}

void SleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Waits until the iteration runs (its cycle lines reach the output file,
// which is written in blocks): a signal before the analysis ends the
// program at once, as before. False when that does not happen in time.
bool AwaitIteration(const TempDir& dir) {
  constexpr double kPollSeconds = 0.05;
  for (double waited = 0.0; waited < kEndWithinSeconds * 4; waited += kPollSeconds) {
    if (ReadTextFile(dir.File("out.txt")).find(" CYCLE 20") != std::string::npos) return true;
    SleepSeconds(kPollSeconds);
  }
  return false;
}

struct StopCase {
  const char* name;
  const char* settings;
  int signal;
  double after;  // seconds into the iteration
  const char* signalName;
};

class StoppedRun : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppedRun, WritesWholeFilesSaysWhereAndARestartContinues) {
  const StopCase& c = GetParam();
  TempDir dir;
  CopyZirconia(dir, std::string("max_cycles 20000\n") + c.settings);
  const int child = StartRun(dir);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(AwaitIteration(dir));
  SleepSeconds(c.after);
  // The process keeps its name (pgrep -x oska, batch systems' listings).
  EXPECT_EQ(ReadTextFile("/proc/" + std::to_string(child) + "/comm"), "oska\n");
  ASSERT_EQ(kill(child, c.signal), 0);
  ASSERT_EQ(oska_test::WaitForExit(child, kEndWithinSeconds), 128 + c.signal) << ReadTextFile(dir.File("out.txt"));

  const std::string output = ReadTextFile(dir.File("out.txt"));
  const std::string stopped = std::string("Stopped by ") + c.signalName + " at cycle ";
  const size_t at = output.find(stopped);
  ASSERT_NE(at, std::string::npos) << output;
  const int cycle = std::atoi(output.c_str() + at + stopped.size());
  EXPECT_GT(cycle, 0);
  const std::string report = ReadTextFile(dir.File("zro2.out"));
  EXPECT_NE(report.find(std::string("  The run was stopped by ") + c.signalName + " at cycle " +
                        std::to_string(cycle) + ";"),
            std::string::npos);
  for (const char* name : {"zro2.pgrid", "zro2.fba", "zro2_eps.raw", "zro2.input"})
    EXPECT_TRUE(FileExists(dir.File(name))) << name;
  const double stoppedConstr = ConstrLine(report, 1);
  ASSERT_GT(stoppedConstr, 1.0);

  // The restart begins where the stopped run ended.
  CopyZirconia(dir, std::string("max_cycles 3\nrestart 1\n") + c.settings);
  const auto restarted = oska_test::RunOska(dir.File("zro2.oska"), dir.path(), "");
  EXPECT_EQ(restarted.exitStatus, 0) << restarted.output;
  const std::string second = ReadTextFile(dir.File("zro2.out"));
  EXPECT_NE(second.find("Calculation was restarted from densities recorded in a file.\n"), std::string::npos);
  EXPECT_EQ(second.find("The run was stopped"), std::string::npos);
  EXPECT_NEAR(ConstrLine(second, 0), stoppedConstr, 1e-4 * stoppedConstr);
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedRun,
                         // epsilon 1e-30 keeps L-BFGS going well past the signal: zro2 alone
                         // converges in under 3 s on eight idle cores.
                         ::testing::Values(StopCase{"LbfgsTerm", "algorithm 3\nepsilon 1e-30\n", SIGTERM, 1.0,
                                                    "SIGTERM"},
                                           StopCase{"ZspaInterrupt", "algorithm 0\n", SIGINT, 1.0, "SIGINT"}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// The second signal ends the run at once; whatever it cut short, the files
// are those of the earlier run or whole new ones.
TEST(StoppedRun, ASecondSignalEndsAtOnceAndLeavesWholeFiles) {
  TempDir dir;
  CopyZirconia(dir, "max_cycles 3\n");
  ASSERT_EQ(oska_test::RunOska(dir.File("zro2.oska"), dir.path(), "").exitStatus, 0);
  const std::string oldDensities = ReadTextFile(dir.File("zro2.pgrid"));
  ASSERT_FALSE(oldDensities.empty());

  // ZSPA handing over to L-BFGS: thousands of cycles, where the default's
  // dual Newton run ends in well under a second.
  CopyZirconia(dir, "max_cycles 20000\nalgorithm 3\n");
  const int child = StartRun(dir);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(AwaitIteration(dir));
  SleepSeconds(0.5);
  kill(child, SIGHUP);
  // Apart, so that the two are not merged into one.
  SleepSeconds(0.05);
  kill(child, SIGHUP);
  EXPECT_EQ(oska_test::WaitForExit(child, kEndWithinSeconds), 128 + SIGHUP);
  EXPECT_EQ(ReadTextFile(dir.File("zro2.pgrid")).size(), oldDensities.size());
  const std::string report = ReadTextFile(dir.File("zro2.out"));
  EXPECT_NE(report.find("Weighting parameters:"), std::string::npos);
}

// Files written while the iteration goes on (every 500 L-BFGS cycles) are a
// checkpoint, and the report says so; only a finished run's report says
// "End of MEM analysis".
TEST(StoppedRun, TheReportTellsACheckpointFromAStop) {
  TempDir dir;
  WriteTextFile(dir.File("si.mem"), ReadTextFile(OSKA_SOURCE_DIR "/examples/si/si.mem"));
  // A convergence criterion no run meets: the iteration goes on.
  WriteTextFile(
      dir.File("si.oska"),
      "#OSKA_FORMAT_VER 1.0\nperform MEM(F)\ndata si.mem\nalgorithm 1\nmax_cycles 100000\nepsilon 1e-30\n");
  const int child = oska_test::StartShellCommand(
      "exec " + oska_test::QuotedOskaBinary() + " si.oska < /dev/null > out.txt 2>&1", dir.path());
  ASSERT_GT(child, 0);
  constexpr double kPollSeconds = 0.05;
  // The report is the last file of a checkpoint and replaced whole.
  for (double waited = 0.0; !FileExists(dir.File("si.out")) && waited < kEndWithinSeconds * 4;
       waited += kPollSeconds)
    SleepSeconds(kPollSeconds);
  const std::string checkpoint = ReadTextFile(dir.File("si.out"));
  kill(child, SIGTERM);
  ASSERT_EQ(oska_test::WaitForExit(child, kEndWithinSeconds), 128 + SIGTERM) << ReadTextFile(dir.File("out.txt"));
  EXPECT_NE(checkpoint.find(" ************************ Checkpoint of MEM analysis ************************ \n"
                            "  Checkpoint at cycle 500: the analysis goes on and replaces these files.\n"),
            std::string::npos);
  const std::string stopped = ReadTextFile(dir.File("si.out"));
  EXPECT_NE(stopped.find(" ********************* MEM analysis stopped by a signal ********************* \n"
                         "  The run was stopped by SIGTERM at cycle "),
            std::string::npos);
  for (const std::string& report : {checkpoint, stopped}) {
    EXPECT_EQ(report.find("End of MEM analysis"), std::string::npos);
  }
  EXPECT_EQ(stopped.find("Checkpoint"), std::string::npos);
}

}  // namespace
