// The thread count of a run: blocks sized to the work, free cores read from
// the machine's counts, and a team smaller than the blocks (a busy machine)
// giving the very same results.
#include <gtest/gtest.h>

#include <omp.h>

#include <vector>

#include "EngineRun.h"
#include "engine/ThreadTeam.h"

using namespace engine_test;

namespace {

struct FreeCoresCase {
  int running, own, online, mask, expected;
};

TEST(ThreadTeam, FreeCoresCountOnlyOtherWorkOnTheUsableCores) {
  const FreeCoresCase cases[] = {
      {1, 1, 8, 8, 8},    // idle: only this process's own thread
      {9, 9, 8, 8, 8},    // only this process's team, spinning
      {9, 1, 8, 8, 0},    // eight other busy processes
      {11, 1, 8, 8, 0},   // more others than cores
      {3, 1, 8, 8, 6},    // two others
      {5, 1, 64, 8, 8},   // a batch slot of 8 on a large node: others fill the rest
      {61, 1, 64, 8, 4},  // 60 others on 64 cores leave 4 of ours
      {0, 1, 8, 8, 8},    // counts read a moment apart
  };
  for (const FreeCoresCase& c : cases)
    EXPECT_EQ(FreeCores(c.running, c.own, c.online, c.mask), c.expected)
        << c.running << " running, " << c.own << " own, " << c.online << " online, " << c.mask << " usable";
}

TEST(ThreadTeam, BlocksGrowWithTheWorkWithinTheCores) {
  RunSize tiny;
  tiny.cellVoxels = 8 * 8 * 8;
  tiny.asymmetricVoxels = 10;
  tiny.reflections = 20;
  EXPECT_EQ(ThreadsForWork(tiny, 8), 1);
  tiny.fft = false;
  EXPECT_EQ(ThreadsForWork(tiny, 8), 1);
  RunSize large;
  large.cellVoxels = 192L * 192 * 192;
  large.asymmetricVoxels = large.cellVoxels;
  large.reflections = 5000;
  EXPECT_EQ(ThreadsForWork(large, 8), 8);
  EXPECT_EQ(ThreadsForWork(large, 3), 3);
  EXPECT_EQ(ThreadsForWork(large, 0), 1);
  int previous = 1;
  for (long n = 8; n <= 192; n += 8) {
    RunSize grid = large;
    grid.cellVoxels = n * n * n;
    const int threads = ThreadsForWork(grid, 8);
    EXPECT_GE(threads, previous) << n;
    EXPECT_LE(threads, 8) << n;
    previous = threads;
  }
}

TEST(ThreadTeam, GovernorStaysWithinTheBlocksAndRestoresTheTeamSize) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(6);
  {
    TeamGovernor governor(4);
    EXPECT_EQ(omp_get_max_threads(), 4);
    for (int k = 0; k < 3; ++k) {
      governor.Update();
      EXPECT_GE(governor.Team(), 1);
      EXPECT_LE(governor.Team(), 4);
      EXPECT_EQ(omp_get_max_threads(), governor.Team());
    }
  }
  EXPECT_EQ(omp_get_max_threads(), 6);
  {
    TeamGovernor governor(16);  // never more than the team the caller allowed
    governor.Update();
    EXPECT_LE(omp_get_max_threads(), 6);
  }
  omp_set_num_threads(saved);
}

struct RunOutcome {
  int cycles;
  double constr;
  std::vector<double> a, b;
};

RunOutcome RunOnTeam(int algorithm, int path, int blocks, int team) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(team);
  // Fifty cycles show any difference; the full runs are compared by the
  // thread-count tests.
  void (*adjust)(MEMSettings&) = [](MEMSettings& s) { s.maxCycles_ = 50; };
  if (algorithm == 0)
    adjust = [](MEMSettings& s) {
      s.algorithm_ = 0;
      s.maxCycles_ = 50;
    };
  PreparedEngine run(SmallTwoAtomStructure("P-1"), path, blocks, adjust);
  oska_test::MessageCapture capture;
  run->RunAnalysis();
  omp_set_num_threads(saved);
  return {run->cycle_, run->constr_, run->refl_.calcA, run->refl_.calcB};
}

// The team may shrink below the number of blocks at any time; every block
// is still done once, by whichever thread, so not a bit may change.
TEST(ThreadTeam, ASmallerTeamOnTheSameBlocksGivesIdenticalRuns) {
  for (int algorithm : {0, 1}) {
    for (int path : {1, 2}) {
      const RunOutcome full = RunOnTeam(algorithm, path, 8, 8);
      EXPECT_GT(full.cycles, 10);
      for (int team : {1, 2, 3}) {
        const RunOutcome small = RunOnTeam(algorithm, path, 8, team);
        EXPECT_EQ(small.cycles, full.cycles) << algorithm << " " << path << " " << team;
        EXPECT_EQ(small.constr, full.constr) << algorithm << " " << path << " " << team;
        EXPECT_TRUE(small.a == full.a && small.b == full.b) << algorithm << " " << path << " " << team;
      }
    }
  }
}

}  // namespace
