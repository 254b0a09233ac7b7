/*
 * Reads the header-and-blocks reflection file. The first five data lines are taken by their
 * position: title, cell, an unread line, group and grid numbers, then totals or species. A failing
 * cell or group line stops the reading, and a file that ends inside the header skips the blocks.
 * ReadTotalsLine chooses by file type between one total with lambda, two totals with lambda, or a
 * species list. The isolated, grouped and unobserved blocks follow in that order, and
 * FinishDataFile runs once the file is closed.
 */
#include "dataset/MemFileReader.h"

#include <cctype>
#include <cstdio>

#include "chemistry/ElementTable.h"
#include "dataset/ReaderSteps.h"
#include "dataset/ReflectionBlocks.h"
#include "run/FileType.h"
#include "run/LineReading.h"
#include "run/Messages.h"
#include "run/NumberParsing.h"
#include "run/ProgramDirectory.h"
#include "run/TokenSplitter.h"

namespace {

void TakeLambda(MEMSettings& settings, bool read, double lambda) {
  // A missing or zero lambda keeps the settings' value; a file value sets both the current and the
  // initial lambda.
  if (read && lambda != 0.0) {
    settings.lambda_ = lambda;
    settings.initialLambda_ = lambda;
  }
}

bool StartsWithLetter(const char* line) {
  while (*line == ' ' || *line == '\t') ++line;
  return std::isalpha(static_cast<unsigned char>(*line)) != 0;
}

void ReadTotalsLine(MEMData& data, char* line) {
  MEMSettings& settings = data.settings_;
  // Only for this type is a line whose first non-blank character is a letter a species list rather
  // than numbers.
  if (settings.fileType_ == kFileTypeMep && StartsWithLetter(line)) {
    ReadSpeciesLine(data, line);
    return;
  }
  const char* cursor = line;
  if (settings.fileType_ == kFileTypeMem) {
    double values[2] = {data.totalScattering_[0], 0.0};
    const int read = ReadDoubles(cursor, values, 2);
    data.totalScattering_[0] = values[0];
    TakeLambda(settings, read >= 2, values[1]);
    return;
  }
  // Any other type becomes the two-density kind, for example "120 80 0.5" gives totals 120 and 80
  // and lambda 0.5.
  settings.fileType_ = kFileTypeMemTwoDensities;
  double values[3] = {data.totalScattering_[0], data.totalScattering_[1], 0.0};
  const int read = ReadDoubles(cursor, values, 3);
  data.totalScattering_[0] = values[0];
  data.totalScattering_[1] = values[1];
  TakeLambda(settings, read >= 3, values[2]);
}

}  // namespace

void ReadSpeciesLine(MEMData& data, char* line) {
  LoadElementTable(ProgramDirectory());
  TokenSplitter splitter;
  splitter.Start(line, ",");
  for (char* token = splitter.Next(); token != nullptr; token = splitter.Next()) {
    PrintMessage("%s\n", token);
    const char* cursor = token;
    while (*cursor == ' ' || *cursor == '\t') ++cursor;
    // At most two characters form the symbol, so "Fe 2" gives "Fe" with 2 atoms.
    char symbol[3] = {'\0', '\0', '\0'};
    for (int i = 0; i < 2 && *cursor != '\0' && *cursor != ' ' && *cursor != '\t'; ++i) {
      symbol[i] = *cursor++;
    }
    if (symbol[0] == '\0') continue;
    int count = 0;
    if (!ReadInt(cursor, count)) {
      PrintError("The species %s has no number of atoms; 0 atoms are used.\n", symbol);
    }
    data.AddSpecies(symbol, static_cast<double>(count));
  }
}

bool ReadMemFile(MEMData& data, const std::string& path) {
  std::FILE* file = OpenDataFile(path);
  if (file == nullptr) return false;
  char line[kDataLineCapacity] = {};
  bool ok = true;
  bool more = true;
  for (int lineNumber = 0; lineNumber <= 4 && ok; ++lineNumber) {
    if (NextDataLine(file, line) == nullptr) {
      more = false;
      break;
    }
    const char* cursor = line;
    switch (lineNumber) {
      case 0:
        data.SetTitle(line);
        break;
      case 1:
        ok = ReadCellLine(data, line);
        break;
      case 3: {
        int values[5] = {0, 0, 0, 0, 0};
        int read = 0;
        while (read < 5 && ReadInt(cursor, values[read])) ++read;
        // The first two integers are the group number and setting; those after them are grid
        // divisions, and their count is read - 2.
        ok = TakeGroupAndGrid(data, read >= 2, values[0], values[1], values + 2, read - 2);
        break;
      }
      case 4:
        ReadTotalsLine(data, line);
        break;
      default:
        break;
    }
  }
  if (ok && more) {
    ReflectionFormat format;
    format.scio = data.settings_.scio_;
    ReflectionBlockReader blocks(data, file, format);
    // Each block is read only when the one before it succeeded.
    if (blocks.ReadIsolated() && blocks.ReadGroups()) blocks.ReadUnobserved();
  }
  std::fclose(file);
  return ok && FinishDataFile(data);
}
