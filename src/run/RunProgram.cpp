#include "run/RunProgram.h"

#include <clocale>
#include <cstdio>
#include <string>

#include "core/SpaceGroupLoader.h"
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
bool ObtainSettings(const char* argument, MEMSettings& settings, DataSetHeader& header) {
  if (argument == nullptr || *argument == '\0') {
    PrintMessage("No input file given: start oska with a condition file (.oska) or a data file.\n");
    return false;
  }
  std::string path = argument;
  ResolvePath(path, settings.workDir_);
  switch (DetectFileType(path)) {
    case kFileTypeCondition:
      if (ReadConditionFile(path, settings, header)) return true;
      PrintMessage("Failed to read condition file:\n%s\n", path.c_str());
      return false;
    case kFileTypePreferences:
      PrintMessage("ZEBAR preferences files (.prf) cannot be read by this version:\n%s\n", path.c_str());
      return false;
    case kFileTypeAlbJob:
      PrintMessage(".alb job files cannot be read by this version:\n%s\n", path.c_str());
      return false;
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

  // The data set object of the run (settings and data set defaults).
  MEMSettings settings;
  DataSetHeader header;
  settings.workDir_ = CurrentWorkingDirectory();

  if (!ObtainSettings(argc > 1 ? argv[1] : nullptr, settings, header)) return FailureEnd();

  if (settings.fileType_ < 0) {
    PrintMessage("The file type is not supported:\n%s\n", settings.dataPath_.c_str());
    return FailureEnd();
  }

  // The data set's Load (readers of every input format) runs here; until it
  // exists no data file can be read.
  const bool loaded = false;
  if (!loaded) {
    PrintMessage("Failed to read input file:\n%s\n", settings.dataPath_.c_str());
    return FailureEnd();
  }

  // Analysis: mark = WallClockSeconds(); one parallel region sets the thread
  // count; PrepareAnalysis(AddElapsed, mark); RunAnalysis(); then
  // PrintTimeReport(prepTimeMs_, memTimeMs_).
  return kExitSuccess;
}
