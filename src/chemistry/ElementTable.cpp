/*
 * Parses lines of "elements.ini" into element entries and appends them to a single function-local
 * table. Each line must give an atomic number, a symbol and six numbers: three table values, then
 * three colour fractions that become bytes. LoadElementTable opens the file and reads it line by
 * line, skipping every line that fails to parse. It reports an error only when no line parsed.
 */
#include "chemistry/ElementTable.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "chemistry/DataFilePath.h"
#include "run/LineReading.h"
#include "run/Messages.h"
#include "run/ProgramDirectory.h"

namespace {

// Lines of "elements.ini" hold at most 127 characters; the rest is dropped.
constexpr int kElementLineCapacity = 128;

const char* SkipBlanks(const char* cursor) {
  while (*cursor && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
  return cursor;
}

// Z as "%i" reads it (decimal, 0x-hexadecimal or 0-octal), but refusing
// values outside int instead of overflowing.
bool ParseAtomicNumber(const char*& cursor, int& value) {
  char* end = nullptr;
  errno = 0;
  long parsed = std::strtol(cursor, &end, 0);
  // No digits leaves end at the cursor; ERANGE or a value past int's limits is refused rather than
  // narrowed.
  if (end == cursor || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  cursor = end;
  return true;
}

bool ParseFloat(const char*& cursor, float& value) {
  char* end = nullptr;
  value = std::strtof(cursor, &end);
  if (end == cursor) return false;
  cursor = end;
  return true;
}

// A colour fraction times 255, truncated. Values outside [0, 1] (and NaN) are
// clamped: converting them to a byte directly would be undefined.
unsigned char ColourByte(float fraction) {
  // The negated comparison also sends NaN to 0. For example, 0.5 scales to 127.5 and truncates to
  // 127.
  if (!(fraction > 0.0f)) return 0;
  float scaled = fraction * 255.0f;
  if (scaled >= 255.0f) return 255;
  return static_cast<unsigned char>(scaled);
}

}  // namespace

TypedVector<ElementData>& ElementTable() {
  // The table is built on the first call and shared by every caller.
  static TypedVector<ElementData> table;
  return table;
}

bool ParseElementLine(const char* line, ElementData& entry) {
  const char* cursor = SkipBlanks(line);
  int atomicNumber = 0;
  if (!ParseAtomicNumber(cursor, atomicNumber)) return false;

  cursor = SkipBlanks(cursor);
  if (*cursor == '\0') return false;
  char symbol[3] = {'\0', '\0', '\0'};
  int length = 0;
  while (*cursor && !std::isspace(static_cast<unsigned char>(*cursor))) {
    // A longer word keeps only its first two characters, but the whole word is consumed.
    if (length < 2) symbol[length++] = *cursor;
    ++cursor;
  }

  float values[6];
  for (float& value : values) {
    if (!ParseFloat(cursor, value)) return false;
  }

  // The entry is written only after every field has parsed, so a rejected line leaves it
  // unchanged.
  entry.atomicNumber_ = atomicNumber;
  for (int i = 0; i < 3; ++i) entry.tableValues_[i] = values[i];
  for (int i = 0; i < 3; ++i) entry.colour_[i] = ColourByte(values[3 + i]);
  entry.colour_[3] = 255;
  for (int i = 0; i < 3; ++i) entry.symbol_[i] = symbol[i];
  return true;
}

bool LoadElementTable(const std::string& directory) {
  const std::string path = DataFilePath(directory, "elements.ini");
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    PrintMessage("The file (%s) was not opened.\n", path.c_str());
    return false;
  }
  TypedVector<ElementData>& table = ElementTable();
  char line[kElementLineCapacity];
  int entries = 0;
  while (!AtEndOfFile(file)) {
    ReadLine(line, kElementLineCapacity, file);
    ElementData parsed;
    // Lines that fail to parse, blank ones included, are skipped without a message.
    if (!ParseElementLine(line, parsed)) continue;
    table.add(new ElementData(parsed));
    ++entries;
  }
  std::fclose(file);
  // Entries are counted per call, so a file with no valid line fails even when the table already
  // holds entries.
  if (entries == 0) {
    PrintMessage("The file (%s) holds no element entries.\n", path.c_str());
    return false;
  }
  return true;
}

bool LoadElementTable() { return LoadElementTable(ProgramDirectory()); }
