/*
 * Runs one analysis for a Python caller. StartModule prepares the process once; RunAnalysisOf then
 * opens a RunLog and a TeamSize on the calling thread, builds a ModuleDataSet and passes it
 * through ReadSettings, LoadDataSet, Iterate and CollectResults in that order. Any step that fails
 * calls Fail, which throws RunFailure with a reason drawn from the log and the log's whole text.
 * The RunLog has to exist before the first step so that the messages of every step land in it. The
 * TeamSize destructor puts the thread count back whether the run returns or throws.
 */
#include "ModuleRun.h"

#include <omp.h>

#include <cstdio>
#include <memory>

#include "CellArrays.h"
#include "RunLog.h"
#include "core/SpaceGroupLoader.h"
#include "dataset/MEMData3D.h"
#include "engine/ConvergenceVerdict.h"
#include "engine/DataSetBinding.h"
#include "engine/MemoryBudget.h"
#include "run/ElapsedTime.h"
#include "run/EnterKey.h"
#include "run/PathOperations.h"
#include "run/ProgramDirectory.h"
#include "settings/ConditionFile.h"
#include "settings/DataSetHeader.h"

namespace {

// What the module keeps per cell voxel beside the engine: each channel's
// density as doubles and its numpy copy (2 x 2 x 8 bytes), and the
// analysis's float grids, interpolant and basin labels (about 24 bytes).
constexpr double kModuleBytesPerCellVoxel = 56.0;

// The data set of a run from Python: result files only when asked for.
class ModuleDataSet : public MEMData3D {
public:
  // writeFiles_ is fixed at construction. With it false, WriteResults returns 0 without calling
  // the base class's writer.
  explicit ModuleDataSet(bool writeFiles) : writeFiles_(writeFiles) {}
  int WriteResults() override { return writeFiles_ ? MEMData3D::WriteResults() : 0; }

private:
  bool writeFiles_;
};

// The reason of a failure: what the error channel said, then the caller's
// own words (or, with neither, the log's last line).
std::string ReasonOf(const RunLog& log, const std::string& last) {
  // The error channel's text comes first, then the caller's words. Either one counts only if it
  // holds something other than spaces and newlines.
  std::string reason = log.Errors() + last;
  if (reason.find_first_not_of(" \n") != std::string::npos) return reason;
  const std::string text = log.Text();
  // Falls back to the last non-blank line of the log. For "Reading x\nBad value\n\n", end is the
  // final 'e' and start is the newline after "x", so the result is "Bad value".
  const size_t end = text.find_last_not_of(" \n");
  if (end == std::string::npos) return "The analysis failed.";
  const size_t start = text.find_last_of('\n', end);
  const size_t first = start == std::string::npos ? 0 : start + 1;
  return text.substr(first, end - first + 1);
}

[[noreturn]] void Fail(const RunLog& log, const std::string& last) {
  // The caller's words are appended to the log text as well, so they show in both the message and
  // the attribute. If both are empty, RunFailure's own fallback stores the reason as the log.
  throw RunFailure(ReasonOf(log, last), log.Text() + last);
}

void ReadSettings(const RunRequest& request, MEMData3D& data, const RunLog& log) {
  std::string conditionPath;
  std::string text = ConditionText(request, conditionPath);
  data.settings_.workDir_ = CurrentWorkingDirectory();
  using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
  // fmemopen lets the file-based condition reader read the in-memory text. The unique_ptr closes
  // the stream on every exit, including the throw from Fail. A null stream fails the read.
  FileHandle file(fmemopen(text.data(), text.size(), "r"), &std::fclose);
  DataSetHeader header;
  // The conditions are evaluated left to right, so ApplyHeader runs only after the lines have been
  // read successfully.
  if (!file || !ReadConditionLines(file.get(), conditionPath, data.settings_, header) || !data.ApplyHeader(header))
    Fail(log, "Failed to read condition file:\n" + conditionPath + "\n");
  // A negative fileType_ is the marker for a format that cannot be read.
  if (data.settings_.fileType_ < 0)
    Fail(log, "The file type is not supported:\n" + data.settings_.dataPath_ + "\n");
  // Settings that run no optimisation are refused, with a message that names the chosen algorithm.
  if (!RunsOptimisation(data.settings_)) Fail(log, NoOptimisationMessage(data.settings_.algorithm_));
}

void LoadDataSet(MEMData3D& data, const RunLog& log) {
  const std::string& path = data.settings_.dataPath_;
  if (!data.Load()) Fail(log, "Failed to read input file:\n" + path + "\n");
  // A file that loads but holds neither isolated nor grouped observations fails too, with its own
  // line ahead of the usual read-failure line.
  if (data.isolatedCount_ + data.groupedCount_ == 0)
    Fail(log,
         "The data file holds no observed reflections:\n" + path + "\nFailed to read input file:\n" + path + "\n");
}

// The team of the calling thread for the run, restored afterwards.
class TeamSize {
public:
  // saved_ is taken before any change. A threads value of zero leaves the team as it is, but the
  // destructor still writes saved_ back.
  explicit TeamSize(int threads) : saved_(omp_get_max_threads()) {
    if (threads > 0) omp_set_num_threads(threads);
  }
  ~TeamSize() { omp_set_num_threads(saved_); }
  TeamSize(const TeamSize&) = delete;
  TeamSize& operator=(const TeamSize&) = delete;

private:
  int saved_;
};

void Iterate(const RunRequest& request, MEMData3D& data, const RunLog& log) {
  double mark = WallClockSeconds();
  // PrepareAnalysis first sees the team OpenMP would start. With sizeTeamToWork set, blockCount_
  // afterwards becomes the thread count the run uses.
  data.threadCount_ = omp_get_max_threads();
  EngineInputs inputs = EngineInputsOf(data);
  inputs.sizeTeamToWork = true;
  // The empty reason makes Fail take its reason from the error channel, or else from the log's
  // last line.
  if (!data.PrepareAnalysis(std::move(inputs), AddElapsed, &mark)) Fail(log, "");
  data.threadCount_ = data.blockCount_;
  // The observer is attached only while RunAnalysis runs and is detached as soon as it returns.
  data.progress_.Observe(request.observer);
  data.RunAnalysis();
  data.progress_.Observe(nullptr);
  if (!data.ResultsAreFinite())
    Fail(log, "The analysis ended with values that are not finite; its results are meaningless.\n");
  if (data.lastWriteFailures_ > 0 || data.modelPriorUnwritten_)
    Fail(log, "Not every result file could be written.\n");
}

RunStatistics StatisticsOf(const MEMData3D& data) {
  RunStatistics s;
  // Both entropies are divided by the net F(000). For example, plus 100 and minus 0 give total
  // 100; entropyPlus_ 250 then gives 2.5 reported as -2.5, and the negative entropy stays 0
  // because minus is 0.
  const double plus = data.in_.f000Plus, minus = data.in_.f000Minus, total = plus - minus;
  s.cycles = data.cycle_;
  s.constr = data.constr_;
  s.rf = data.rf_;
  s.wrf = data.wrf_;
  s.wconstr = data.wconstr_;
  const auto& records = data.progress_.Records();
  // The last recorded cycle's lambda is used; with no records the value set in the settings is
  // used.
  s.lambda = records.empty() ? data.settings_.lambda_ : records.back().lambda;
  s.entropyPlus = plus != 0.0 ? -data.entropyPlus_ / total : 0.0;
  s.entropyMinus = minus != 0.0 ? -data.entropyMinus_ / total : 0.0;
  s.f000Plus = plus;
  s.f000Minus = minus;
  s.converged = ConstraintsSatisfied(data.settings_, data.phaseAlgorithm_, data.constr_);
  s.stopped = data.progress_.StopAsked();
  s.fft = data.useFFT_;
  // What ran: a combined run names the hand-over when there was one.
  if (data.phaseAlgorithm_ == kAlgorithmDual)
    s.algorithm = "dual Newton";
  else if (data.handoverCycle_ > 0)
    s.algorithm = "ZSPA, then L-BFGS";
  else
    s.algorithm = data.phaseAlgorithm_ == kAlgorithmLbfgs ? "L-BFGS" : "ZSPA";
  s.handoverCycle = data.handoverCycle_;
  s.endReason = data.endReason_;
  s.forwardTransforms = data.transform_.ForwardCount();
  s.backwardTransforms = data.transform_.BackwardCount();
  return s;
}

bool AnalysisAsked(const RunRequest& request, const MEMData3D& data) {
  // kAsSettings defers to the condition file. Otherwise only kOn enables the analysis.
  if (request.analysis == RunRequest::Analysis::kAsSettings) return data.settings_.analysis_.enabled;
  return request.analysis == RunRequest::Analysis::kOn;
}

void CollectResults(const RunRequest& request, MEMData3D& data, const RunLog& log, RunOutcome& out) {
  out.title = data.title_;
  out.spaceGroup = data.in_.symbol;
  out.groupNumber = data.in_.groupNumber;
  out.intensityData = data.settings_.intensityData_ != 0;
  out.operators = data.in_.operators;
  for (int k = 0; k < 3; ++k) out.grid[k] = data.gridSize_[k];
  for (int k = 0; k < 6; ++k) out.cell[k] = data.in_.cell[k];
  CellDensities(data, data, out.density, out.densityNegative);
  out.statistics = StatisticsOf(data);
  out.reflections = data.refl_;
  out.cycles = data.progress_.Records();
  out.pgridPath = data.settings_.pgridPath_;
  out.reportPath = data.settings_.outPath_;
  std::string problem;
  // The analysis runs only when asked for, and its failure fails the whole run with the problem it
  // reports.
  if (AnalysisAsked(request, data) && !AnalyseDensities(data, data, request.writeFiles, out, problem))
    Fail(log, problem);
}

}  // namespace

void StartModule(const std::string& modulePath) {
  // The hooks are installed before the RunLog is created, so the messages of the table loading are
  // collected and printed to stderr once.
  SetEnterKeyWaits(false);
  SetCallerBytesPerCellVoxel(kModuleBytesPerCellVoxel);
  LocateProgramDirectory(modulePath.c_str());
  RouteMessagesToRunLogs();
  RunLog log;
  // As in the program, a run goes on with whatever was loaded; what went
  // wrong is shown once, here.
  LoadSpaceGroupTables();
  const std::string problems = log.Text();
  if (!problems.empty()) std::fputs(problems.c_str(), stderr);
}

RunOutcome RunAnalysisOf(const RunRequest& request) {
  RunLog log;
  TeamSize team(request.threads);
  auto data = std::make_unique<ModuleDataSet>(request.writeFiles);
  ReadSettings(request, *data, log);
  LoadDataSet(*data, log);
  Iterate(request, *data, log);
  RunOutcome out;
  CollectResults(request, *data, log, out);
  // The log is copied last, so it also holds the messages of the result collection and the
  // analysis.
  out.log = log.Text();
  return out;
}
