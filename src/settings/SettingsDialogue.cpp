/*
 * Drives the console setup. AskSettings obtains a file name, resolves it against workDir_ and lets
 * its detected type choose the route. Condition and preferences files go to their readers, and a
 * .alb job returns at once. A data file starts a Dialogue that asks its questions in a fixed order
 * and writes each readable answer into MEMSettings. Dialogue keeps the last answer line in answer_
 * and collects the names of questions whose read failed; ReportMissingAnswers joins these for the
 * report. Output names and an optional condition file come last.
 */
#include "settings/SettingsDialogue.h"

#include <algorithm>
#include <vector>

#include "run/FileType.h"
#include "run/LineReading.h"
#include "run/Messages.h"
#include "run/PathOperations.h"
#include "settings/ConditionFile.h"
#include "settings/OutputNames.h"
#include "settings/PreferencesFile.h"
#include "settings/SettingsAnswers.h"
#include "settings/SettingsPrompts.h"

namespace {

// Indices into SettingsPrompts.
enum Prompt {
  // Index 4 (the G-constraint question) is never asked here, so the enum skips it. The values must
  // follow the order of SettingsPrompts.
  kPromptFileName = 0,
  kPromptDensityCount = 1,
  kPromptRestart = 2,
  kPromptAlgorithm = 3,
  kPromptLambdaType = 5,
  kPromptLambda = 6,
  kPromptWeightExponent = 7,
  kPromptLambdaCoef = 8,
  kPromptScio = 9,
  kPromptFeedback = 10,
  kPromptEpsOutput = 11,
  kPromptConstraintFractions = 12,
  kPromptPrior = 13,
  kPromptSave = 14,
  kPromptMaxCycles = 15,
};

// The choices listed under the LM_type prompt, which AskAlgorithmQuestions prints itself instead
// of calling Ask.
const char* const kLambdaTypeLines[] = {
    "# 0. The value input by user.",
    "# 1. The value calculated by OSKA.",
    "# 2. The value written in the MEM data set file.",
};
// Printed as the weighting question itself; the answer is read into weightD_.
const char* const kWeightTypeLines[] = {
    "\n# Type of weighting function.",
    "# 0. Exponential-type with optimal parameters automatically determined (recommended).",
    "# 1. Power of interplanar spacing d^n.",
};
const char kMultiplicityLine[] = "\n# A weighting parameter for Fo or |Fo |^2 based on multiplicity of Fo.";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsQuote(char c) { return c == '\'' || c == '"'; }

class Dialogue {
public:
  Dialogue(MEMSettings& settings, std::FILE* input) : settings_(settings), input_(input) {}

  void AskAll();
  // Prints the unanswered questions and keeps them for the report.
  void ReportMissingAnswers();

private:
  // Prints the prompt ("\n%s\n"), then reads the answer.
  bool Ask(int prompt, const char* name);
  // Reads one answer line; false (the question noted as unanswered) once the
  // input has ended.
  bool ReadAnswer(const char* name);
  void PrintLines(const char* const* lines, int count) const;

  void AskAlgorithmQuestions();
  void AskWeighting();
  void AskOutputs();

  MEMSettings& settings_;
  std::FILE* input_;
  std::string answer_;
  std::vector<const char*> unanswered_;
};

bool Dialogue::ReadAnswer(const char* name) {
  // Pushes the prompt out before the read can block.
  std::fflush(stdout);
  // Each failed read records its question's name, so every question whose read fails ends up in
  // the list.
  if (!ReadLineString(answer_, input_)) {
    unanswered_.push_back(name);
    return false;
  }
  if (answer_.size() > kMaxAnswerLength) answer_.resize(kMaxAnswerLength);
  return true;
}

bool Dialogue::Ask(int prompt, const char* name) {
  PrintMessage("\n%s\n", SettingsPrompts[prompt]);
  return ReadAnswer(name);
}

void Dialogue::PrintLines(const char* const* lines, int count) const {
  for (int i = 0; i < count; ++i) PrintMessage("%s\n", lines[i]);
}

void Dialogue::AskAll() {
  // Only a .mem file gets the density question. Restart and algorithm come before the
  // ZSPA-dependent questions because UsesZspa reads algorithm_.
  if (settings_.fileType_ == kFileTypeMem && Ask(kPromptDensityCount, "Mem_file_type"))
    TakeDensityCount(answer_.c_str(), settings_);
  if (Ask(kPromptRestart, "restart")) TakeInt(answer_.c_str(), settings_.restart_);
  if (Ask(kPromptAlgorithm, "algorithm")) TakeInt(answer_.c_str(), settings_.algorithm_);
  AskAlgorithmQuestions();
  AskWeighting();
  if (UsesZspa(settings_) && Ask(kPromptLambdaCoef, "lambda_coef"))
    TakeFloat(answer_.c_str(), settings_.lambdaCoef_);
  AskOutputs();
}

void Dialogue::AskAlgorithmQuestions() {
  if (!UsesZspa(settings_)) return;
  PrintMessage("\n%s\n", SettingsPrompts[kPromptLambdaType]);
  PrintLines(kLambdaTypeLines, 3);
  if (ReadAnswer("lambda type")) TakeInt(answer_.c_str(), settings_.lambdaType_);
  // lambda is asked only for the user-chosen type, and initialLambda_ follows it only when a
  // number was actually read.
  if (settings_.lambdaType_ == kLambdaTypeUser && Ask(kPromptLambda, "lambda") &&
      TakeDouble(answer_.c_str(), settings_.lambda_))
    settings_.initialLambda_ = settings_.lambda_;  // the report shows the value the run starts with
}

void Dialogue::AskWeighting() {
  PrintLines(kWeightTypeLines, 3);
  if (ReadAnswer("weight_d type")) TakeDouble(answer_.c_str(), settings_.weightD_);
  // A zero type, or a zero still there after an unreadable answer, selects the automatic
  // weighting. Otherwise the exponent answer overwrites the type value: answers 1 then 2.5 give
  // weightD_ 2.5, and an unreadable second answer leaves 1.
  if (settings_.weightD_ == 0.0) {
    settings_.weightD_ = kWeightDAutomatic;
  } else if (Ask(kPromptWeightExponent, "weight_d power")) {
    TakeDouble(answer_.c_str(), settings_.weightD_);
  }
  PrintMessage("%s\n", kMultiplicityLine);
  if (ReadAnswer("weight_m")) TakeDouble(answer_.c_str(), settings_.weightM_);
}

void Dialogue::AskOutputs() {
  if (Ask(kPromptScio, "SCIO")) TakePositiveFloat(answer_.c_str(), settings_.scio_);
  if (Ask(kPromptFeedback, "feedback file")) TakeInt(answer_.c_str(), settings_.feedbackMode_);
  if (Ask(kPromptEpsOutput, "_eps.raw file")) TakeInt(answer_.c_str(), settings_.epsOutput_);
  if (Ask(kPromptConstraintFractions, "weight_cn")) TakeEightDoubles(answer_.c_str(), settings_.weightCn_);
  // The prior question is skipped for pure ZSPA.
  if (settings_.algorithm_ != kAlgorithmZspa && Ask(kPromptPrior, "use_prior"))
    TakeInt(answer_.c_str(), settings_.usePrior_);
  if (Ask(kPromptSave, "saving the answers")) TakeInt(answer_.c_str(), settings_.savePreferences_);
  if (Ask(kPromptMaxCycles, "max_cycles")) TakeInt(answer_.c_str(), settings_.maxCycles_);
}

void Dialogue::ReportMissingAnswers() {
  // For example, unanswered restart and max_cycles give "restart, max_cycles", which is also kept
  // in unansweredQuestions_.
  if (unanswered_.empty()) return;
  std::string names;
  for (const char* name : unanswered_) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  PrintMessage("\nStandard input ended before these answers were given; their defaults stand: %s.\n",
               names.c_str());
  settings_.unansweredQuestions_ = names;
}

// The file name: asked when none was given; false when there is none.
bool ObtainFileName(const char* fileName, std::FILE* input, std::string& name) {
  if (fileName != nullptr) {
    // A command-line argument is taken whole: a deep relative path may run
    // far past the length of a typed answer, and cutting it loses its type.
    name = CleanFileName(fileName, std::string::npos);
  } else {
    PrintMessage("%s\n", SettingsPrompts[kPromptFileName]);
    std::fflush(stdout);
    std::string typed;
    if (!ReadLineString(typed, input)) {
      PrintError("Standard input ended before a file name was given.\n");
      return false;
    }
    name = CleanFileName(typed);
  }
  if (!name.empty()) return true;
  PrintError("No file name was given.\n");
  return false;
}

// A condition or preferences file named in the dialogue replaces it.
bool ReadSettingsFile(const std::string& path, MEMSettings& settings, DataSetHeader& header) {
  // The file type chosen by AskSettings picks the reader.
  const bool read = settings.fileType_ == kFileTypeCondition ? ReadConditionFile(path, settings, header)
                                                             : ReadPreferencesFile(path, settings);
  // On failure dataPath_ names the settings file, unless the type is already negative.
  if (!read && settings.fileType_ >= 0) settings.dataPath_ = path;
  return read;
}

}  // namespace

std::string CleanFileName(const std::string& typed, std::size_t maxLength) {
  std::size_t begin = 0;
  while (begin < typed.size() && (IsBlank(typed[begin]) || IsQuote(typed[begin]))) ++begin;
  std::size_t end = typed.size();
  // A name typed in quotes (as a name with blanks must be in a shell) loses
  // its closing quote as well.
  while (end > begin && (IsBlank(typed[end - 1]) || IsQuote(typed[end - 1]))) --end;
  // With maxLength npos, the min keeps the whole trimmed name.
  return typed.substr(begin, std::min(end - begin, maxLength));
}

bool AskSettings(MEMSettings& settings, DataSetHeader& header, const char* fileName, std::FILE* input) {
  std::string path;
  if (!ObtainFileName(fileName, input, path)) {
    // Leaves no earlier path behind after a failed name.
    settings.dataPath_.clear();
    settings.fileType_ = kFileTypeUnsupported;
    return false;
  }
  // The name is resolved against workDir_ before its type is detected from it.
  ResolvePath(path, settings.workDir_);
  settings.dataPath_ = path;
  settings.fileType_ = DetectFileType(path);
  if (settings.fileType_ < 0) return false;
  if (settings.fileType_ == kFileTypeCondition || settings.fileType_ == kFileTypePreferences)
    return ReadSettingsFile(path, settings, header);
  // A .alb job file asks nothing and skips the output names.
  if (settings.fileType_ == kFileTypeAlbJob) return true;

  Dialogue dialogue(settings, input);
  dialogue.AskAll();
  dialogue.ReportMissingAnswers();
  // Output names are made after the answers and before the condition file is written.
  MakeOutputNames(settings);
  if (settings.savePreferences_ != 0) WriteConditionFile(settings, header);
  return true;
}
