#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "run/FileType.h"
#include "run/InputFile.h"
#include "run/LineReading.h"
#include "run/Messages.h"
#include "run/NumberParsing.h"
#include "run/PathOperations.h"
#include "run/TextUtilities.h"
#include "settings/AnalysisKeywords.h"
#include "settings/ConditionFile.h"
#include "settings/DataFileReason.h"
#include "settings/LambdaControlMode.h"
#include "settings/MapModelKeywords.h"
#include "settings/OutputNames.h"
#include "settings/PathArgument.h"
#include "settings/WeightRefitMode.h"

namespace {

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

bool IsAlphanumeric(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A keyword line split into its lower-case keyword and its argument text. The
// argument starts at the first letter or digit after the blank that ends the
// keyword, so signs, "=", dots and slashes in front of it are skipped.
struct KeywordLine {
  std::string keyword;
  const char* argument = "";
  const char* afterKeyword = "";  // the text after the blank that ends the keyword, nothing skipped
};

KeywordLine SplitKeywordLine(const char* line) {
  KeywordLine parsed;
  const char* start = line;
  while (*start && !IsAlphanumeric(*start)) ++start;
  const char* end = start;
  while (*end && !IsBlank(*end)) ++end;
  parsed.keyword.assign(start, end);
  LowerCase(parsed.keyword);
  if (*end) {
    parsed.afterKeyword = end + 1;
    const char* argument = end + 1;
    while (*argument && !IsAlphanumeric(*argument)) ++argument;
    parsed.argument = argument;
  }
  return parsed;
}

bool Contains(const char* text, const char* word) { return std::strstr(text, word) != nullptr; }

void ReadIntInto(const char* text, int& field) { ReadInt(text, field); }
void ReadDoubleInto(const char* text, double& field) { ReadDouble(text, field); }
void ReadFloatInto(const char* text, float& field) { ReadFloat(text, field); }

// Positive finite values only: SCIO and the sigma scale divide and take roots.
void ReadPositiveFloatInto(const char* text, float& field) {
  float value = 0.0f;
  if (ReadFloat(text, value) && value > 0.0f) field = value;
}

// restart and use_prior: the keyword alone switches on, a number replaces that.
void ReadSwitchInto(const char* text, int& field) {
  field = 1;
  ReadInt(text, field);
}

void ReadTitle(const char* text, DataSetHeader& header) {
  std::string word;
  while (*text && !IsBlank(*text) && word.size() < kMaxTitleLength) word.push_back(*text++);
  if (!word.empty()) header.title_ = word;
}

// Only the keyword is case-insensitive: the words of the argument are matched
// as written, as the condition-file writer spells them.
void ReadWeightD(const char* text, MEMSettings& settings) {
  if (Contains(text, "auto")) {
    settings.weightD_ = kWeightDAutomatic;
    return;
  }
  if (const char* power = std::strstr(text, "power")) ReadDoubleInto(power + 5, settings.weightD_);
}

void ReadScaleSigma(const char* text, MEMSettings& settings) {
  float scale = 0.0f;
  if (ReadFloat(text, scale) && scale > 0.0f) {
    const float scio = 1.0f / (scale * scale);
    if (std::isfinite(scio) && scio > 0.0f) settings.scio_ = scio;
  }
}

// The data keyword: the rest of the line (trailing blanks dropped), resolved
// against the condition file's own path. Blanks, signs and "=" in front of
// the name are skipped; "/", "./" and "../" belong to the path (an absolute
// path opens as given, the others are taken from the condition file's
// folder). False when it names no file or one of an unsupported type.
bool ReadDataPath(const char* text, const std::string& conditionPath, MEMSettings& settings) {
  std::string path = PathArgument(text);
  if (path.empty()) {
    PrintError("The data line of the condition file names no file:\n%s\n", conditionPath.c_str());
    settings.dataPath_.clear();
    settings.fileType_ = kFileTypeUnsupported;
    return false;
  }
  ResolveAgainstFileDirectory(path, conditionPath);
  settings.dataPath_ = path;
  settings.fileType_ = DetectFileType(path);
  if (CheckNamedDataFile(path, settings.fileType_, conditionPath)) return true;
  if (settings.fileType_ >= 0) settings.fileType_ = kFileTypeUnsupported;
  return false;
}

// mem_file_type 1 marks a .mem file as two densities; it must follow the data line.
void ReadMemFileType(const char* text, MEMSettings& settings) {
  int kind = 0;
  if (settings.fileType_ == kFileTypeMem && ReadInt(text, kind) && (kind == 0 || kind == 1))
    settings.fileType_ = kFileTypeMem + kind;
}

// lambda_control standard | fast; any other word leaves the setting as it is.
void ReadLambdaControl(const char* text, MEMSettings& settings) {
  std::string word;
  while (*text && !IsBlank(*text) && word.size() < 16) word.push_back(*text++);
  if (word == "standard") settings.lambdaControl_ = kLambdaControlStandard;
  if (word == "fast") settings.lambdaControl_ = kLambdaControlFast;
}

// weight_refit restarts | never; any other word leaves the setting as it is.
void ReadWeightRefit(const char* text, MEMSettings& settings) {
  std::string word;
  while (*text && !IsBlank(*text) && word.size() < 16) word.push_back(*text++);
  if (word == "restarts") settings.weightRefit_ = kWeightRefitAtRestarts;
  if (word == "never") settings.weightRefit_ = kWeightRefitNever;
}

// Species lines: a symbol of at most two characters and the number of atoms
// of that species in the cell ("Si 8", "O 16", "Fe4").
bool ReadSpecies(std::FILE* file, const char* argument, const std::string& path, DataSetHeader& header) {
  int count = 0;
  if (!ReadInt(argument, count) || count < 1) return true;
  // The element table is loaded here and each symbol looked up in it once
  // that table exists; until then the symbols are kept as given.
  char line[kConditionLineCapacity];
  for (int i = 0; i < count; ++i) {
    if (!NextKeywordLine(line, sizeof line, file, "#")) {
      PrintError("The condition file ends before its %d species lines:\n%s\n", count, path.c_str());
      return false;
    }
    const char* cursor = line;
    while (*cursor && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
    std::string symbol;
    while (*cursor && !std::isspace(static_cast<unsigned char>(*cursor)) && symbol.size() < 2)
      symbol.push_back(*cursor++);
    int atoms = 0;
    if (symbol.empty() || !ReadInt(cursor, atoms)) {
      PrintError("A species line of the condition file could not be read:\n%s\n%s\n", line, path.c_str());
      return false;
    }
    header.speciesSymbols_.push_back(symbol);
    header.speciesCounts_.push_back(static_cast<double>(atoms));
  }
  return true;
}

// a b c alpha beta gamma, each possibly with its uncertainty as a CIF gives
// it ("5.4309(2)"). Fewer than six numbers would leave the rest of the cell
// at 1 angstrom and 90 degrees without a word, so such a line is refused.
bool ReadCell(const char* text, const std::string& path, DataSetHeader& header) {
  std::array<float, 6> cell = header.cell_;
  const int read = ReadValuesWithEsd(text, cell.data(), 6);
  if (read < 6) {
    PrintError("The cell line of the condition file gives %d of the six numbers a b c alpha beta gamma:\n%s\n%s\n",
               read, text, path.c_str());
    return false;
  }
  header.cell_ = cell;
  return true;
}

enum class LineResult { kContinue, kFail };

LineResult ApplyKeywordLine(const KeywordLine& line, std::FILE* file, const std::string& path,
                            MEMSettings& settings, DataSetHeader& header) {
  const std::string& keyword = line.keyword;
  const char* argument = line.argument;
  if (keyword == "title") {
    ReadTitle(argument, header);
  } else if (keyword == "algorithm") {
    ReadIntInto(argument, settings.algorithm_);
  } else if (keyword == "beam_source") {
    ReadIntInto(argument, settings.beamSource_);
  } else if (keyword == "cell") {
    if (!ReadCell(argument, path, header)) return LineResult::kFail;
  } else if (keyword == "data") {
    if (!ReadDataPath(line.afterKeyword, path, settings)) return LineResult::kFail;
  } else if (keyword == "mem_file_type") {
    ReadMemFileType(argument, settings);
  } else if (keyword == "delta_d") {
    ReadDoubleInto(argument, settings.deltaD_);
  } else if (keyword == "elements") {
    if (!ReadSpecies(file, argument, path, header)) return LineResult::kFail;
  } else if (keyword == "epsilon") {
    ReadDoubleInto(argument, settings.epsilon_);
  } else if (keyword == "js_param") {
    double values[3] = {settings.jsA_, settings.jsB_, settings.jsC_};
    ReadDoubles(argument, values, 3);
    settings.jsA_ = values[0];
    settings.jsB_ = values[1];
    settings.jsC_ = values[2];
  } else if (keyword == "lambda") {
    double lambda = 0.0;
    if (ReadDouble(argument, lambda)) settings.lambda_ = settings.initialLambda_ = lambda;
  } else if (keyword == "lambda_coef") {
    ReadFloatInto(argument, settings.lambdaCoef_);
  } else if (keyword == "lambda_control") {
    ReadLambdaControl(argument, settings);
  } else if (keyword == "weight_refit") {
    ReadWeightRefit(argument, settings);
  } else if (keyword == "max_cycles") {
    ReadIntInto(argument, settings.maxCycles_);
  } else if (keyword == "perform") {
    if (Contains(argument, "mem(i)") || Contains(argument, "MEM(I)")) settings.intensityData_ = 1;
  } else if (keyword == "resolution") {
    ReadDoubleInto(argument, settings.resolution_);
  } else if (keyword == "restart") {
    ReadSwitchInto(argument, settings.restart_);
  } else if (keyword == "space_group") {
    int group[2] = {header.spaceGroupNumber_, header.spaceGroupSetting_};
    if (ReadInt(argument, group[0])) {
      ReadInt(argument, group[1]);
      header.spaceGroupNumber_ = group[0];
      header.spaceGroupSetting_ = group[1];
    }
  } else if (keyword == "scale_sigma") {
    ReadScaleSigma(argument, settings);
  } else if (keyword == "scio") {
    ReadPositiveFloatInto(argument, settings.scio_);
  } else if (keyword == "sigma_cutoff") {
    ReadDoubleInto(argument, settings.sigmaCutoff_);
  } else if (keyword == "use_prior") {
    ReadSwitchInto(argument, settings.usePrior_);
  } else if (keyword == "weight_cutoff") {
    ReadDoubleInto(argument, settings.weightCutoff_);
  } else if (keyword == "weight_cn") {
    ReadDoubles(argument, settings.weightCn_.data(), 8);
  } else if (keyword == "weight_m") {
    ReadDoubleInto(argument, settings.weightM_);
  } else if (keyword == "weight_d") {
    ReadWeightD(argument, settings);
  } else if (keyword == "map_format") {
    ReadMapFormats(argument, settings);
  } else if (keyword == "prior_model") {
    ReadPriorModel(line.afterKeyword, path, settings);
  } else if (keyword == "prior_model_beam") {
    ReadPriorModelBeam(argument, settings);
  } else if (IsAnalysisKeyword(keyword)) {
    ReadAnalysisKeyword(keyword, line.afterKeyword, path, settings.analysis_);
  }
  // Anything else (unknown keywords, the writer's bare value lines) is ignored.
  return LineResult::kContinue;
}

}  // namespace

bool ReadConditionFile(const std::string& path, MEMSettings& settings, DataSetHeader& header) {
  FileHandle file(OpenInputFile(path, "r"), &std::fclose);
  if (!file) return false;
  return ReadConditionLines(file.get(), path, settings, header);
}

bool IsConditionKeyword(const std::string& keyword) {
  static const char* const kKeywords[] = {
      "title",          "algorithm",    "beam_source", "cell",         "data",        "mem_file_type",
      "delta_d",        "elements",     "epsilon",     "js_param",     "lambda",      "lambda_coef",
      "lambda_control", "weight_refit", "max_cycles",  "perform",      "resolution",  "restart",
      "space_group",    "scale_sigma",  "scio",        "sigma_cutoff", "use_prior",   "weight_cutoff",
      "weight_cn",      "weight_m",     "weight_d",    "map_format",   "prior_model", "prior_model_beam"};
  for (const char* known : kKeywords)
    if (keyword == known) return true;
  return IsAnalysisKeyword(keyword);
}

bool ReadConditionLines(std::FILE* file, const std::string& path, MEMSettings& settings, DataSetHeader& header) {
  char line[kConditionLineCapacity];
  bool namedData = false;
  while (NextKeywordLine(line, sizeof line, file, "#")) {
    const KeywordLine parsed = SplitKeywordLine(line);
    if (ApplyKeywordLine(parsed, file, path, settings, header) == LineResult::kFail) return false;
    if (parsed.keyword == "data") namedData = true;
  }
  if (!namedData) {
    PrintError("The condition file names no data file (keyword data):\n%s\n", path.c_str());
    return false;
  }
  MakeOutputNames(settings);
  return true;
}
