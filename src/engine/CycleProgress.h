// The course of an analysis, cycle by cycle: kept for the cycle log
// (NAME_cycles.csv) and shown on a terminal as one status line updated in
// place instead of the cycle lines.
#pragma once

#include <chrono>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

struct CycleRecord {
  int cycle = 0;
  double constr = 0.0, lambda = 0.0, rf = 0.0, wrf = 0.0;
  double entropy = 0.0, dQdR = 0.0;  // NaN where the algorithm does not compute it
  double seconds = 0.0;              // since the iteration started
};

// A value the algorithm does not compute (ZSPA: entropy and <dQ/dR>).
constexpr double kNotComputed = std::numeric_limits<double>::quiet_NaN();

// How the cycles are shown: every cycle's lines (as logs and scripts expect)
// or, on a terminal, the status line. Set once for the process.
void ShowStatusLine(bool statusLine);
bool ShowsStatusLine();

class CycleProgress {
public:
  // Clears the records, makes room for `expectedCycles` of them (so that
  // the cycles allocate nothing) and starts the clock of the elapsed seconds.
  void Start(int expectedCycles);
  // Keeps the cycle's values and, with the status line, redraws it at
  // most ten times a second.
  void Record(int cycle, double constr, double lambda, double rf, double wrf, double entropy, double dQdR);
  const std::vector<CycleRecord>& Records() const { return records_; }
  // Called with every recorded cycle on the thread that runs the
  // iteration; returning false asks the iteration to stop after the cycle.
  using Observer = std::function<bool(const CycleRecord&)>;
  void Observe(Observer observer) { observer_ = std::move(observer); }
  // The observer asked to stop.
  bool StopAsked() const { return stopAsked_; }
  // Whether the print sites print the cycle lines.
  bool PrintsCycleLines() const { return !ShowsStatusLine(); }

private:
  std::vector<CycleRecord> records_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastShown_{};
  Observer observer_;
  bool stopAsked_ = false;
};
