/*
 * Keeps per-phase millisecond counters on the OpenMP wall clock: the engine calls AddElapsed with
 * a mark and a counter, and PrintTimeReport turns the two finished counters into seconds and
 * hours, minutes and seconds.
 */
#include "run/ElapsedTime.h"

#include <omp.h>

#include "run/Messages.h"

double WallClockSeconds() { return omp_get_wtime(); }

void AddElapsed(double& mark, std::int64_t& counter) {
  const double now = WallClockSeconds();
  // The sum is truncated, not each interval alone: mark 10.0 s, now 10.0025 s and counter 5 give
  // 7.5, stored as 7.
  counter = static_cast<std::int64_t>((now - mark) * 1000.0 + static_cast<double>(counter));
  mark = WallClockSeconds();
}

void PrintTimeReport(std::int64_t preparationMs, std::int64_t analysisMs) {
  const long total = static_cast<long>(preparationMs + analysisMs);
  PrintMessage("  Elapsed times:\n");
  PrintMessage("     Preparations for MEM analysis = %9.3f s\n", static_cast<double>(preparationMs) / 1000.0);
  PrintMessage("                      MEM analysis = %9.3f s\n", static_cast<double>(analysisMs) / 1000.0);
  PrintMessage("                Total Elapsed time = %9.3f s\n", static_cast<double>(total) / 1000.0);
  // 3723500 ms prints 1 h 2 m 3 s; the sub-second rest is dropped.
  PrintMessage("                                             (  %ld h  %ld m %ld s)\n\n", total / 3600000,
               (total % 3600000) / 60000, (total % 3600000) % 60000 / 1000);
}
