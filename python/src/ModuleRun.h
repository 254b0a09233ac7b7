// One analysis run from Python, in plain C++: the run sequence of the
// program without its console (no prompt, no signal handlers, result files
// only on request), with everything a caller reads afterwards.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analysis/AnalysisReport.h"
#include "analysis/ChannelAnalysis.h"
#include "engine/CycleProgress.h"
#include "engine/ReflectionSet.h"

struct RunRequest {
  std::string path;  // condition file or data file; empty: the keywords alone
  std::vector<std::pair<std::string, std::string>> keywords;  // after the file's own lines
  int threads = 0;                                            // 0: the team OpenMP would start
  bool writeFiles = false;
  enum class Analysis { kAsSettings, kOff, kOn } analysis = Analysis::kAsSettings;
  CycleProgress::Observer observer;  // may be empty
};

struct RunStatistics {
  int cycles = 0;
  double constr = 0, rf = 0, wrf = 0, wconstr = 0, lambda = 0;
  double entropyPlus = 0, entropyMinus = 0;  // as the report prints them
  double f000Plus = 0, f000Minus = 0;
  bool converged = false;
  bool stopped = false;  // the observer asked to stop
  bool fft = true;
  std::string algorithm;                               // "L-BFGS", "ZSPA", "ZSPA, then L-BFGS" or "dual Newton"
  int handoverCycle = 0;                               // the cycle after which ZSPA handed over; 0: none
  std::string endReason;                               // why the iteration ended, as the report says it
  long forwardTransforms = 0, backwardTransforms = 0;  // FFTs of the run (0 on the DFT path)
};

struct RunOutcome {
  std::string title, spaceGroup;
  int groupNumber = 1;
  bool intensityData = false;                     // MEM(I): a Patterson-type function
  std::vector<std::array<double, 16>> operators;  // the working ones, column-major 4 x 4
  int grid[3] = {0, 0, 0};
  double cell[6] = {0, 0, 0, 0, 0, 0};
  // Per cubic angstrom over the whole cell, x fastest.
  std::vector<double> density, densityNegative;  // the second empty without that channel
  RunStatistics statistics;
  ReflectionSet reflections;
  std::vector<CycleRecord> cycles;
  std::vector<std::string> channelNames;  // of `analysis`
  std::vector<ChannelAnalysis> analysis;  // empty when not asked for
  std::vector<std::string> analysisNotes;
  std::string densityUnit;
  // Keyword uncertainty: the members that ran and the densities' standard
  // deviation per cubic angstrom (x fastest; empty without members).
  MemberSummary members;
  std::vector<double> sigma, sigmaNegative;
  std::string pgridPath, reportPath;  // where the files go (written on request)
  std::string log;                    // the messages of the run
};

// A failure the program reports: the message is the reason, in the
// program's own words; `log` everything the run printed up to it.
class RunFailure : public std::runtime_error {
public:
  explicit RunFailure(const std::string& reason, const std::string& log = "")
      : std::runtime_error(reason), log_(log.empty() ? reason : log) {}
  const std::string& Log() const { return log_; }

private:
  std::string log_;
};

// Reads the data tables beside the compiled module at `modulePath`, routes
// the messages into run logs and turns the Enter-key waits off (once per
// process).
void StartModule(const std::string& modulePath);

// The condition text of a request: the file's lines (or a data line for a
// data file) followed by one line per keyword. Throws RunFailure.
std::string ConditionText(const RunRequest& request, std::string& conditionPath);

// Runs the analysis; throws RunFailure with the program's messages.
RunOutcome RunAnalysisOf(const RunRequest& request);
