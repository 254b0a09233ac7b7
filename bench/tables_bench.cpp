// Start-up cost of the space-group database: the three standard files and
// the magnetic table, each load into a fresh table, on the calling thread.
//   build/bench/bench_tables [data directory] [repeats]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "core/MagneticGroupLoader.h"
#include "core/SpaceGroupLoader.h"
#include "core/SpaceGroupTable.h"
#include "run/Messages.h"

namespace {

// CPU time of the calling thread only, so work done by other threads never enters the cpu figures.
double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

struct Timing {
  std::vector<double> wall, cpu;
  void Add(double w, double c) {
    wall.push_back(w);
    cpu.push_back(c);
  }
  // Sorts a copy and picks the upper middle element for an even count; with the default 15 repeats
  // that is index 7.
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  void Print(const char* what) const {
    std::printf("%-34s wall median %7.1f ms, best %7.1f ms; cpu median %7.1f ms, best %7.1f ms\n", what,
                1e3 * Median(wall), 1e3 * *std::min_element(wall.begin(), wall.end()), 1e3 * Median(cpu),
                1e3 * *std::min_element(cpu.begin(), cpu.end()));
  }
};

template <class F>
void Measure(Timing& timing, F f) {
  // Both clocks are read just before f and just after it, so each sample covers f alone.
  const double wall = bench::Seconds(), cpu = ThreadCpuSeconds();
  f();
  timing.Add(bench::Seconds() - wall, ThreadCpuSeconds() - cpu);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = argc > 1 ? std::string(argv[1]) + "/" : std::string(OSKA_DATA_DIR "/");
  // At least one repeat, so Median and min_element always have a sample to read.
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  SetMessageHooks(&bench::Quiet, &bench::Quiet);
  Timing all, magnetic;
  size_t entries = 0;
  for (int k = 0; k < repeats; ++k) {
    // A fresh table each repeat, so no load finds entries left by an earlier one.
    SpaceGroupTable table;
    bool loaded = false;
    Measure(all, [&] { loaded = LoadSpaceGroupTables(table, directory); });
    if (!loaded) {
      // The message hooks are cleared before returning.
      SetMessageHooks(nullptr, nullptr);
      std::printf("the tables in %s did not load\n", directory.c_str());
      return 1;
    }
    entries = 0;
    // Entries are summed over group numbers 1 to kGroupCount; only the last repeat's count is
    // printed.
    for (int n = 1; n <= SpaceGroupTable::kGroupCount; ++n) entries += table.Settings(n).size();
    SpaceGroupTable magneticOnly;
    // The magnetic table loads into its own empty table, and its result is not checked.
    Measure(magnetic, [&] { LoadMagneticGroupTable(magneticOnly, directory); });
  }
  SetMessageHooks(nullptr, nullptr);
  std::printf("%zu entries, %d loads each\n", entries, repeats);
  // The first load runs in fresh memory, as at program start.
  std::printf("%-34s wall %7.1f ms, cpu %7.1f ms\n", "first load (all four tables)", 1e3 * all.wall[0],
              1e3 * all.cpu[0]);
  all.Print("all four tables");
  magnetic.Print("mspgr.dat alone");
  return 0;
}
