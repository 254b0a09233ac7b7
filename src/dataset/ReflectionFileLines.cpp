/*
 * Reads a reflection file line by line through a buffer two characters longer than the format's
 * line length, so an overlong line can be recognised, cut at the limit and flagged.
 * ReadWholeNumber checks that a fixed-column field holds exactly one number. Callers count bad
 * lines with MarkDamaged and print a single summary through ReportDamaged.
 */
#include "dataset/ReflectionFileLines.h"

#include <cstring>
#include <string>

#include "run/LineReading.h"
#include "run/Messages.h"
#include "run/NumberParsing.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool ReadWholeNumber(const char* begin, size_t length, double& value, bool blankIsZero) {
  size_t end = 0;
  while (end < length && begin[end] != '\0') ++end;
  // The copy confines the parse to the field: for "12345" with a field length of 2, only "12" is
  // read.
  const std::string field(begin, end);
  const char* cursor = field.c_str();
  while (IsBlank(*cursor)) ++cursor;
  if (*cursor == '\0') {
    if (!blankIsZero) return false;
    value = 0.0;
    return true;
  }
  double read = 0.0;
  if (!ReadDouble(cursor, read)) return false;
  while (IsBlank(*cursor)) ++cursor;
  // Trailing text such as "1.5x", or a second number, makes the field unreadable.
  if (*cursor != '\0') return false;
  value = read;
  return true;
}

ReflectionFileLines::ReflectionFileLines(std::FILE* file, int maxLength, const char* commentCharacters)
    : file_(file),
      maxLength_(maxLength),
      commentCharacters_(commentCharacters),
      buffer_(static_cast<size_t>(maxLength) + 2, '\0') {}

char* ReflectionFileLines::Next() {
  // One character more than the format allows tells an overlong line apart.
  char* line = NextKeywordLine(buffer_.data(), static_cast<int>(buffer_.size()), file_, commentCharacters_);
  // Reset on every call, so overlong() describes only the line most recently returned.
  overlong_ = false;
  if (line == nullptr) return nullptr;
  if (std::strlen(line) > static_cast<size_t>(maxLength_)) {
    overlong_ = true;
    line[maxLength_] = '\0';
  }
  return line;
}

void ReflectionFileLines::ReportDamaged() const {
  if (damaged_ == 0) return;
  PrintError(
      "%d damaged reflection lines (unreadable numbers, missing columns or overlong lines) were "
      "skipped.\n",
      damaged_);
}
