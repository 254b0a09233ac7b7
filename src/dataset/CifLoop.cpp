/*
 * Splits CIF loops into tags and rows for the reflection reader. Tags are normalised to lower case
 * with "." turned into "_", both when TakeTags stores them and when ColumnOf searches, so either
 * dictionary spelling matches. ReadLoopHeader collects the tags from the loop_ line and from the
 * tag lines after it, and returns the first line that is not a tag. Reading then continues, for
 * example through SkipLoopRows, until EndsLoopRows sees a tag, loop_, data_ or a ";" line.
 */
#include "dataset/CifLoop.h"

#include <cctype>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* SkipBlanks(const char* text) {
  while (IsBlank(*text)) ++text;
  return text;
}

// Adds every word of `text` that begins with "_" to the tags.
void TakeTags(const char* text, CifLoopHeader& header) {
  const char* cursor = SkipBlanks(text);
  // Stops at the first word that does not begin with "_", so a value on a tag line ends the
  // collection.
  while (*cursor == '_') {
    const char* end = cursor;
    while (*end != '\0' && !IsBlank(*end)) ++end;
    header.tags.push_back(NormalizedTag(std::string(cursor, end)));
    cursor = SkipBlanks(end);
  }
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    // Only `text` is lowered, so `prefix` must be given in lower case.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string FirstWord(const char* line) {
  const char* start = SkipBlanks(line);
  const char* end = start;
  while (*end != '\0' && !IsBlank(*end)) ++end;
  return std::string(start, end);
}

std::string NormalizedTag(const std::string& word) {
  std::string tag = word;
  for (char& c : tag) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '.') c = '_';
  }
  return tag;
}

bool EndsLoopRows(const char* line) {
  // Only a ";" in the very first column counts; leading blanks are not skipped here.
  if (line[0] == ';') return true;
  const std::string word = FirstWord(line);
  return (!word.empty() && word[0] == '_') || StartsWithNoCase(word, "loop_") || StartsWithNoCase(word, "data_");
}

int CifLoopHeader::ColumnOf(const char* name) const {
  const std::string wanted = NormalizedTag(name);
  for (size_t i = 0; i < tags.size(); ++i) {
    // Matches by substring and returns the first hit. For example, "index_h" finds
    // "_refln_index_h", so when several tags contain the name, column order decides.
    if (tags[i].find(wanted) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

char* ReadLoopHeader(ReflectionFileLines& lines, char* loopLine, CifLoopHeader& header) {
  header.tags.clear();
  // Assumes the line, after its blanks, begins with "loop_"; exactly five characters are skipped.
  const char* afterKeyword = SkipBlanks(loopLine) + std::strlen("loop_");
  TakeTags(afterKeyword, header);
  char* line = lines.Next();
  // For an empty first word, [0] gives '\0', so a blank line also ends the header.
  while (line != nullptr && line[0] != ';' && FirstWord(line)[0] == '_') {
    TakeTags(line, header);
    line = lines.Next();
  }
  return line;
}

char* SkipLoopRows(ReflectionFileLines& lines, char* line) {
  while (line != nullptr && !EndsLoopRows(line)) line = lines.Next();
  return line;
}
