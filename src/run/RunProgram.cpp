#include "run/RunProgram.h"

#include <omp.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <utility>

#include "core/SpaceGroupLoader.h"
#include "dataset/AlbFileReader.h"
#include "dataset/MEMData3D.h"
#include "engine/DataSetBinding.h"
#include "run/ElapsedTime.h"
#include "run/FileType.h"
#include "run/Messages.h"
#include "run/PathOperations.h"
#include "run/ProgramDirectory.h"
#include "settings/ConditionFile.h"
#include "settings/DataSetHeader.h"
#include "settings/MEMSettings.h"
#include "settings/OutputNames.h"

namespace {

// A data file given directly: its path and type with the default settings.
// The console dialogue takes over this route (and the no-argument one) once
// it is built.
bool TakeDataPath(const std::string& path, MEMSettings& settings) {
  settings.dataPath_ = path;
  settings.fileType_ = DetectFileType(path);
  MakeOutputNames(settings);
  return true;
}

// Obtains the settings from the command-line argument; false after a failure
// that has been reported.
bool ObtainSettings(const char* argument, MEMData3D& data) {
  MEMSettings& settings = data.settings_;
  if (argument == nullptr || *argument == '\0') {
    PrintMessage("No input file given: start oska with a condition file (.oska) or a data file.\n");
    return false;
  }
  std::string path = argument;
  ResolvePath(path, settings.workDir_);
  switch (DetectFileType(path)) {
    case kFileTypeCondition: {
      DataSetHeader header;
      if (ReadConditionFile(path, settings, header)) {
        data.ApplyHeader(header);
        return true;
      }
      PrintMessage("Failed to read condition file:\n%s\n", path.c_str());
      return false;
    }
    case kFileTypePreferences:
      PrintMessage("ZEBAR preferences files (.prf) cannot be read by this version:\n%s\n", path.c_str());
      return false;
    case kFileTypeAlbJob:
      // The start step's result is not examined: Load reports what is missing.
      settings.dataPath_ = path;
      settings.fileType_ = kFileTypeAlbJob;
      StartAlbFile(data, path);
      return true;
    default:
      return TakeDataPath(path, settings);
  }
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
  // The result is not checked: the run goes on with whatever was loaded.
  LoadSpaceGroupTables();

  MEMData3D data;
  MEMSettings& settings = data.settings_;
  settings.workDir_ = CurrentWorkingDirectory();

  if (!ObtainSettings(argc > 1 ? argv[1] : nullptr, data)) return FailureEnd();

  if (settings.fileType_ < 0) {
    PrintMessage("The file type is not supported:\n%s\n", settings.dataPath_.c_str());
    return FailureEnd();
  }

  if (!data.Load()) {
    PrintMessage("Failed to read input file:\n%s\n", settings.dataPath_.c_str());
    return FailureEnd();
  }
  // With no observation there is nothing to fit: an empty or foreign file
  // must not pass as a data set to analyse.
  if (data.isolatedCount_ + data.groupedCount_ == 0) {
    PrintError("The data file holds no observed reflections:\n%s\n", settings.dataPath_.c_str());
    PrintMessage("Failed to read input file:\n%s\n", settings.dataPath_.c_str());
    return FailureEnd();
  }

  double mark = WallClockSeconds();
#pragma omp parallel
  {
#pragma omp single
    data.threadCount_ = omp_get_num_threads();
  }
  EngineInputs inputs = EngineInputsOf(data);
  inputs.sizeTeamToWork = true;
  if (!data.PrepareAnalysis(std::move(inputs), AddElapsed, &mark)) return FailureEnd();
  data.threadCount_ = data.blockCount_;
  data.RunAnalysis();
  PrintTimeReport(data.prepTimeMs_, data.memTimeMs_);
  return kExitSuccess;
}
