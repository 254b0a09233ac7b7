#include "run/RunProgram.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>
#include <utility>

#include "analysis/DensityAnalysis.h"
#include "core/SpaceGroupLoader.h"
#include "dataset/AlbFileReader.h"
#include "dataset/MEMData3D.h"
#include "engine/CycleProgress.h"
#include "engine/DataSetBinding.h"
#include "output/ResultFiles.h"
#include "run/CommandLine.h"
#include "run/ElapsedTime.h"
#include "run/FileType.h"
#include "run/Messages.h"
#include "run/PathOperations.h"
#include "run/ProgramDirectory.h"
#include "run/StopSignals.h"
#include "settings/ConditionFile.h"
#include "settings/DataSetHeader.h"
#include "settings/MEMSettings.h"
#include "settings/PreferencesFile.h"
#include "settings/SettingsDialogue.h"

namespace {

// The console dialogue, for a data file given directly or none. An
// unsupported type is reported by the caller; false only after a condition or
// preferences file named in the dialogue could not be read.
bool AskOnConsole(const char* path, MEMData3D& data) {
  DataSetHeader header;
  const bool complete = AskSettings(data.settings_, header, path, stdin);
  const bool applied = data.ApplyHeader(header);
  if (applied && (complete || data.settings_.fileType_ < 0)) return true;
  PrintFailure("Failed to read condition file:\n%s\n", data.settings_.dataPath_.c_str());
  return false;
}

// Obtains the settings from the command-line argument; false after a failure
// that has been reported.
bool ObtainSettings(const char* argument, MEMData3D& data) {
  MEMSettings& settings = data.settings_;
  if (argument == nullptr || *argument == '\0') return AskOnConsole(nullptr, data);
  std::string path = argument;
  ResolvePath(path, settings.workDir_);
  switch (DetectFileType(path)) {
    case kFileTypeCondition: {
      DataSetHeader header;
      if (ReadConditionFile(path, settings, header) && data.ApplyHeader(header)) return true;
      PrintFailure("Failed to read condition file:\n%s\n", path.c_str());
      return false;
    }
    case kFileTypePreferences:
      if (ReadPreferencesFile(path, settings)) return true;
      PrintFailure("Failed to read condition file:\n%s\n", path.c_str());
      return false;
    case kFileTypeAlbJob:
      // The start step's result is not examined: Load reports what is missing.
      settings.dataPath_ = path;
      settings.fileType_ = kFileTypeAlbJob;
      StartAlbFile(data, path);
      return true;
    default:
      return AskOnConsole(path.c_str(), data);
  }
}

// A run whose results did not all reach their files has failed, even
// though the analysis itself ran.
int ResultFilesEnd(const MEMData3D& data) {
  const int modelPrior = data.settings_.usePrior_ != 0 && !data.settings_.priorModelPath_.empty() ? 1 : 0;
  const int failures = std::max(data.lastWriteFailures_, 0) + (data.modelPriorUnwritten_ ? 1 : 0);
  if (failures <= 0) return kExitSuccess;
  const int count = ResultFileCount(data, data) + modelPrior;
  if (failures >= count) {
    PrintFailure("No result file could be written.\n");
  } else {
    PrintFailure("%d of the %d result files could not be written.\n", failures, count);
  }
  return kExitFailure;
}

// A stopped run ends with the status a shell gives a process killed by the
// signal, so that a batch system sees that the job did not finish.
int StoppedEnd(const MEMData3D& data) {
  const int signalNumber = StopSignalNumber();
  PrintFailure("Stopped by %s at cycle %d; the result files hold that cycle and a restart continues from them.\n",
               StopSignalName(signalNumber), data.cycle_);
  return ExitStatusOfSignal(signalNumber);
}

// `oska NAME.pgrid [MODEL.cif]`: the analysis of a density file alone; the
// model is the argument after the file (options such as --verbose skipped).
int AnalyseDensityArgument(int argc, char** argv, const std::string& workDir) {
  const char* file = FileArgument(argc, argv);
  int next = 1;
  while (next < argc && argv[next] != file) ++next;
  const char* modelArgument = next + 1 < argc ? FileArgument(argc - next, argv + next) : nullptr;
  std::string path = file, model = modelArgument != nullptr ? modelArgument : "";
  ResolvePath(path, workDir);
  if (!model.empty()) ResolvePath(model, workDir);
  return AnalyseDensityFile(path, model) ? kExitSuccess : FailureEnd();
}

}  // namespace

int FailureEnd() {
  PrintMessage("Press Enter key to exit.\n");
  std::fflush(stdout);
  std::getchar();
  return kExitFailure;
}

int RunProgram(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  LocateProgramDirectory(argc > 0 ? argv[0] : nullptr);
  const CommandLineAction options = HandleCommandLineOptions(argc, argv, stdout, stderr);
  if (options != CommandLineAction::kRun) return ExitStatusOf(options);
  // The result is not checked: the run goes on with whatever was loaded.
  LoadSpaceGroupTables();

  MEMData3D data;
  MEMSettings& settings = data.settings_;
  settings.workDir_ = CurrentWorkingDirectory();
  const char* file = FileArgument(argc, argv);
  if (file != nullptr && IsDensityGridFile(file)) return AnalyseDensityArgument(argc, argv, settings.workDir_);

  if (!ObtainSettings(FileArgument(argc, argv), data)) return FailureEnd();

  if (settings.fileType_ < 0) {
    PrintFailure("The file type is not supported:\n%s\n", settings.dataPath_.c_str());
    return FailureEnd();
  }
  if (!RunsOptimisation(settings)) {
    PrintFailure("%s", NoOptimisationMessage(settings.algorithm_).c_str());
    return FailureEnd();
  }

  if (!data.Load()) {
    PrintFailure("Failed to read input file:\n%s\n", settings.dataPath_.c_str());
    return FailureEnd();
  }
  // With no observation there is nothing to fit: an empty or foreign file
  // must not pass as a data set to analyse.
  if (data.isolatedCount_ + data.groupedCount_ == 0) {
    PrintFailure("The data file holds no observed reflections:\n%s\n", settings.dataPath_.c_str());
    PrintFailure("Failed to read input file:\n%s\n", settings.dataPath_.c_str());
    return FailureEnd();
  }

  double mark = WallClockSeconds();
  // The size a parallel region would have, read without one: a small run
  // then never starts the threads it does not use, which on a busy machine
  // each wait for a core.
  data.threadCount_ = omp_get_max_threads();
  EngineInputs inputs = EngineInputsOf(data);
  inputs.sizeTeamToWork = true;
  if (!data.PrepareAnalysis(std::move(inputs), AddElapsed, &mark)) return FailureEnd();
  data.threadCount_ = data.blockCount_;
  InstallStopSignals();
  // On a terminal one status line stands for the cycle lines; logs and
  // pipes keep every line.
  ShowStatusLine(isatty(STDOUT_FILENO) != 0 && !VerboseRequested(argc, argv));
  data.RunAnalysis();
  EndStatusLine();
  PrintTimeReport(data.prepTimeMs_, data.memTimeMs_);
  if (!data.ResultsAreFinite()) {
    PrintFailure(
        "The analysis ended with values that are not finite (CONSTR = %g, entropy = %g); "
        "its results are meaningless.\n",
        data.constr_, data.entropyPlus_);
    PrintFailure("No report was written; the density files hold the last densities with finite values.\n");
    return kExitFailure;
  }
  const int status = ResultFilesEnd(data);
  if (StopSignalNumber() != 0) return StoppedEnd(data);
  if (settings.analysis_.enabled && !AnalyseRunDensity(data, data)) return kExitFailure;
  return status;
}
