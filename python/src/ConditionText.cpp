// The condition text of a run from Python: a condition file's own lines,
// or a data line for a data file, followed by the keyword arguments, so
// that a later line overrides an earlier one as in the file itself.
#include <fstream>
#include <sstream>

#include "ModuleRun.h"
#include "run/FileType.h"
#include "run/PathOperations.h"
#include "settings/ConditionFile.h"

namespace {

// A condition file is a page of keywords; anything this large is not one.
constexpr std::streamsize kLargestConditionFile = 1 << 20;

std::string ReadConditionFileText(const std::string& path) {
  if (!IsRegularFile(path)) throw RunFailure("Input file could not be opened.\n" + path + "\n");
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(kLargestConditionFile) + 1, '\0');
  in.read(&text[0], kLargestConditionFile + 1);
  if (in.gcount() > kLargestConditionFile) throw RunFailure("The condition file is too large:\n" + path + "\n");
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

void CheckKeyword(const std::string& keyword, const std::string& value) {
  if (!IsConditionKeyword(keyword)) throw RunFailure("Unknown condition-file keyword: " + keyword + "\n");
  // Only the species list of `elements` continues on further lines: a line
  // end anywhere else would slip in a keyword of its own.
  if (keyword != "elements" && value.find_first_of("\r\n") != std::string::npos)
    throw RunFailure("The value of keyword " + keyword + " holds a line end.\n");
}

}  // namespace

std::string ConditionText(const RunRequest& request, std::string& conditionPath) {
  std::string text;
  const std::string workDir = CurrentWorkingDirectory();
  if (request.path.empty()) {
    conditionPath = workDir + "/<keywords>";
  } else {
    conditionPath = request.path;
    ResolvePath(conditionPath, workDir);
    const int type = DetectFileType(conditionPath);
    if (type == kFileTypeCondition) {
      text = ReadConditionFileText(conditionPath);
    } else if (type >= kFileTypeMem) {
      text = "data " + conditionPath;
    } else {
      throw RunFailure("Neither a condition file (.oska) nor a data file:\n" + conditionPath + "\n");
    }
  }
  std::ostringstream lines;
  lines << text << "\n";
  for (const auto& [keyword, value] : request.keywords) {
    CheckKeyword(keyword, value);
    lines << keyword << " " << value << "\n";
  }
  return lines.str();
}
