#include "settings/PreferencesFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "run/FileType.h"
#include "run/InputFile.h"
#include "run/LineReading.h"
#include "run/Messages.h"
#include "run/NumberParsing.h"
#include "run/PathOperations.h"
#include "settings/DataFileReason.h"
#include "settings/OutputNames.h"
#include "settings/SettingsAnswers.h"

namespace {

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Positions of the value lines (comment and blank lines not counted).
enum PreferencesLine {
  kHeaderLine = 0,
  kDataFileLine = 1,
  kDensityCountLine = 6,
  kRestartLine = 7,
  kAlgorithmLine = 8,
  kGConstraintLine = 9,
  kLambdaTypeLine = 10,
  kLambdaAndWeightLine = 11,
  kLambdaCoefLine = 12,
  kScioLine = 13,
  kFeedbackLine = 14,
  kEpsOutputLine = 15,
  kMaxCyclesLine = 16,
  kSaveLine = 17,
  kConstraintFractionsLine = 18,
  kPriorLine = 19,
  kResolutionLine = 20,
};

// Line 1: the first word is the data file. False for an unsupported type.
bool TakeDataFile(const char* line, const std::string& preferencesPath, MEMSettings& settings) {
  const char* start = line + std::strspn(line, " \t");
  const std::size_t length = std::strcspn(start, " \t");
  settings.dataPath_.assign(start, length);
  ResolvePath(settings.dataPath_, preferencesPath);
  settings.fileType_ = DetectFileType(settings.dataPath_);
  if (CheckNamedDataFile(settings.dataPath_, settings.fileType_, preferencesPath)) return true;
  // The name reached the end of the line and the line filled the whole buffer, so the real name
  // may have been longer than what was read.
  if (start[length] == '\0' && std::strlen(line) + 1 >= static_cast<std::size_t>(kDataLineCapacity)) {
    PrintError("The name fills the %d characters a line of a preferences file holds: it may have been cut.\n",
               kDataLineCapacity - 1);
  }
  // Negative type codes from DetectFileType are kept; only a recognised but rejected file is
  // marked unsupported.
  if (settings.fileType_ >= 0) settings.fileType_ = kFileTypeUnsupported;
  return false;
}

// Line 11: lambda, the exponent A of the power weighting and the
// multiplicity exponent, read in order as far as they go.
void TakeLambdaAndWeights(const char* line, MEMSettings& settings) {
  // Seeded with the current values so that numbers missing from the line keep them.
  double values[3] = {settings.lambda_, settings.weightD_, settings.weightM_};
  const char* cursor = line;
  ReadDoubles(cursor, values, 3);
  settings.lambda_ = values[0];
  settings.weightD_ = values[1];
  settings.weightM_ = values[2];
  // initialLambda_ follows the value read here, as it does in the dialogue.
  settings.initialLambda_ = settings.lambda_;
}

void TakeValueLine(int number, const char* line, MEMSettings& settings) {
  switch (number) {
    case kDensityCountLine:
      TakeDensityCount(line, settings);
      break;
    case kRestartLine:
      TakeInt(line, settings.restart_);
      break;
    case kAlgorithmLine:
      TakeInt(line, settings.algorithm_);
      break;
    case kLambdaTypeLine:
      TakeInt(line, settings.lambdaType_);
      break;
    case kLambdaAndWeightLine:
      TakeLambdaAndWeights(line, settings);
      break;
    case kLambdaCoefLine:
      TakeFloat(line, settings.lambdaCoef_);
      break;
    case kScioLine:
      TakePositiveFloat(line, settings.scio_);
      break;
    case kFeedbackLine:
      TakeInt(line, settings.feedbackMode_);
      break;
    case kEpsOutputLine:
      TakeInt(line, settings.epsOutput_);
      break;
    case kMaxCyclesLine:
      TakeInt(line, settings.maxCycles_);
      break;
    case kSaveLine:
      TakeInt(line, settings.savePreferences_);
      break;
    case kConstraintFractionsLine:
      TakeEightDoubles(line, settings.weightCn_);
      break;
    case kPriorLine:
      TakeInt(line, settings.usePrior_);
      break;
    case kResolutionLine:
      TakeDouble(line, settings.resolution_);
      break;
    default:
      break;  // header, output names, G-constraint switch, later lines
  }
}

}  // namespace

bool ReadPreferencesFile(const std::string& path, MEMSettings& settings) {
  // ZEBAR's weighting: power type with exponent 0, no multiplicity factor,
  // the plain constraint only.
  settings.weightD_ = 0.0;
  settings.weightM_ = 0.0;
  settings.weightCn_ = {{1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}};

  // The deleter closes the file on each return below, including the early one after a rejected
  // data file.
  FileHandle file(OpenInputFile(path, "rb"), &std::fclose);
  if (!file) return false;
  char line[kDataLineCapacity] = {};
  int number = 0;
  bool namedDataFile = false;
  // number counts only the lines NextDataLine returns, so it matches the PreferencesLine
  // positions.
  for (; NextDataLine(file.get(), line) != nullptr; ++number) {
    if (number == kDataFileLine) {
      if (!TakeDataFile(line, path, settings)) return false;
      namedDataFile = true;
    } else {
      TakeValueLine(number, line, settings);
    }
  }
  // Reached when the file holds fewer than two value lines.
  if (!namedDataFile) {
    PrintError("The preferences file names no data file:\n%s\n", path.c_str());
    return false;
  }
  MakeOutputNames(settings);
  return true;
}
