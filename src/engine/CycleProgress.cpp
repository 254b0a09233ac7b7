/*
 * Keeps one record per cycle of a run and, in status-line mode, prints a progress line at most
 * every 100 ms. Start must precede a run: it clears the records, reserves room and resets the
 * clock, the print throttle and the stop flag. Record stamps the elapsed seconds and passes the
 * record to the observer. The status-line mode is one process-wide flag, shared by every
 * CycleProgress.
 */
#include "engine/CycleProgress.h"

#include <algorithm>

#include "run/Messages.h"

namespace {

bool statusLineMode = false;
constexpr std::chrono::milliseconds kStatusInterval(100);
// Room made at the start: every cycle of a usual run, without holding
// memory for a cycle limit set out of reach.
constexpr int kFewestReserved = 1024;
constexpr int kMostReserved = 1 << 20;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void ShowStatusLine(bool statusLine) { statusLineMode = statusLine; }

bool ShowsStatusLine() { return statusLineMode; }

void CycleProgress::Start(int expectedCycles) {
  records_.clear();
  // Clamped reservation: 200 expected cycles reserve max(201, 1024) = 1024 records; 5,000,000
  // reserve 1 << 20 = 1048576.
  records_.reserve(static_cast<size_t>(std::min(std::max(expectedCycles + 1, kFewestReserved), kMostReserved)));
  start_ = std::chrono::steady_clock::now();
  // The epoch is far enough back that the first recorded cycle is shown at once.
  lastShown_ = {};
  stopAsked_ = false;
}

void CycleProgress::Record(int cycle, double constr, double lambda, double rf, double wrf, double entropy,
                           double dQdR) {
  CycleRecord record;
  record.cycle = cycle;
  record.constr = constr;
  record.lambda = lambda;
  record.rf = rf;
  record.wrf = wrf;
  record.entropy = entropy;
  record.dQdR = dQdR;
  record.seconds = SecondsSince(start_);
  records_.push_back(record);
  // The observer sees every cycle in both modes; once it returns false, stopAsked_ stays set until
  // the next Start.
  if (observer_ && !observer_(record)) stopAsked_ = true;
  if (!statusLineMode) return;
  const auto now = std::chrono::steady_clock::now();
  // Cycles inside the interval are still recorded, only not drawn.
  if (now - lastShown_ < kStatusInterval) return;
  lastShown_ = now;
  PrintStatusLine(" cycle %d   CONSTR = %.6E   lambda = %.4E   RF = %.6f   %.1f s", cycle, constr, lambda, rf,
                  record.seconds);
}
