/*
 * Reads an .alb job file into MEMData. The first significant line is the title and the second is
 * the cell. The lines after those are counted from 0, and each count is sent to the reader for
 * that entry: group and grid, species, data path, wavelength, lambda and weights, SCIO, deltaD and
 * the cycle limit. AlbLines holds the FILE and one line buffer. ReadSpeciesBlock pulls its extra
 * lines through that same object, so those lines do not advance the count. StartAlbFile loads the
 * element table, checks the title and cell in a separate pass, closes the file and hands over to
 * ReadAlbFile, which reads from the start again.
 */
#include "dataset/AlbFileReader.h"

#include <cstdio>
#include <string>

#include "chemistry/ElementTable.h"
#include "run/FileType.h"
#include "run/InputFile.h"
#include "run/LineReading.h"
#include "run/Messages.h"
#include "run/NumberParsing.h"
#include "run/PathOperations.h"
#include "run/ProgramDirectory.h"
#include "run/TextUtilities.h"
#include "settings/OutputNames.h"

namespace {

// Shares one FILE and one buffer between the numbered loop of ReadAlbFile and ReadSpeciesBlock, so
// any line consumed by one is never seen by the other.
class AlbLines {
public:
  explicit AlbLines(std::FILE* file) : file_(file) {}
  // The next significant line, or null at the end of the file.
  char* Next() { return NextKeywordLine(line_, sizeof line_, file_, "#"); }
  // Returns the buffer that holds the line last read by Next; the next call to Next overwrites it.
  char* text() { return line_; }

private:
  std::FILE* file_;
  char line_[kDataLineCapacity] = {};
};

// Line 2 and the lines it brings: the species, or K and the two totals.
void ReadSpeciesBlock(MEMData& data, AlbLines& lines, const char* countLine) {
  const char* cursor = countLine;
  int count = 0;
  ReadInt(cursor, count);
  PrintMessage("nChem=%d\n", count);
  // A count below 1 means the next line holds the scale and the two totals instead of species
  // lines. The array is seeded with the current values, and all three are written back after
  // ReadDoubles.
  if (count < 1) {
    char* line = lines.Next();
    if (line == nullptr) return;
    double values[3] = {data.settings_.scale_, data.totalScattering_[0], data.totalScattering_[1]};
    cursor = line;
    ReadDoubles(cursor, values, 3);
    data.settings_.scale_ = values[0];
    data.totalScattering_[0] = values[1];
    data.totalScattering_[1] = values[2];
    return;
  }
  LoadElementTable(ProgramDirectory());
  for (int i = 0; i < count; ++i) {
    char* line = lines.Next();
    if (line == nullptr) {
      PrintError("The file ended after %d of the %d species it announces.\n", i, count);
      return;
    }
    cursor = line;
    while (*cursor == ' ' || *cursor == '\t') ++cursor;
    // Takes at most two characters up to the first blank as the element symbol. For example, "Fe
    // 2" gives symbol "Fe" and atoms 2, and "O 4" stops at the blank with symbol "O".
    char symbol[3] = {'\0', '\0', '\0'};
    for (int c = 0; c < 2 && *cursor != '\0' && *cursor != ' ' && *cursor != '\t'; ++c) {
      symbol[c] = *cursor++;
    }
    int atoms = 0;
    ReadInt(cursor, atoms);
    data.AddSpecies(symbol, static_cast<double>(atoms));
  }
}

// Takes the first blank-delimited word as the data path. An empty word leaves dataPath_ and
// fileType_ unchanged; otherwise the path goes through ResolvePath with the job file's path before
// it is stored.
void ReadDataPath(MEMData& data, const char* line, const std::string& albPath) {
  const char* start = line;
  while (*start == ' ' || *start == '\t') ++start;
  const char* end = start;
  while (*end != '\0' && *end != ' ' && *end != '\t') ++end;
  std::string dataPath(start, static_cast<size_t>(end - start));
  if (dataPath.empty()) return;
  ResolvePath(dataPath, albPath);
  data.settings_.dataPath_ = dataPath;
  data.settings_.fileType_ = DetectFileType(dataPath);
  PrintError("hkl file: %s\n", dataPath.c_str());
}

// Fewer than six values, or parameters that SetCellParameters refuses, give false, and ReadAlbFile
// then closes the file and fails.
bool ReadCellParameters(MEMData& data, const char* line) {
  float parameters[6];
  if (ReadValuesWithEsd(line, parameters, 6) < 6) return false;
  if (data.SetCellParameters(parameters)) return true;
  PrintError("The cell parameters %g %g %g %g %g %g describe no unit cell.\n", parameters[0], parameters[1],
             parameters[2], parameters[3], parameters[4], parameters[5]);
  return false;
}

// The lines after the title and the cell, numbered from 0; the species
// lines that follow line 2 do not advance the numbering.
enum AlbLine : int {
  // Counts 1 and 11 have no entry, so the default case in ReadAlbLine passes over those lines
  // unread.
  kAlbGroupAndGrid = 0,
  kAlbSpecies = 2,
  kAlbDataPath = 3,
  kAlbWavelength = 4,
  kAlbIntensities = 5,
  kAlbLambda = 6,
  kAlbLambdaAndWeights = 7,
  kAlbScio = 8,
  kAlbGroupFlag = 9,  // 0: line 10 gives deltaD_
  kAlbDeltaD = 10,
  kAlbMaxCycles = 12,
};

// Reads up to five integers. The first two go to SetGroup only when both are present, and the
// remaining ones fill gridSize_ in order. For example, "227 1 64 64 64" sets the group from 227
// and 1 and a 64×64×64 grid, while "227 1 64" sets only gridSize_[0].
void ReadGroupAndGrid(MEMData& data, const char* cursor) {
  int values[5] = {0, 0, 0, 0, 0};
  int read = 0;
  while (read < 5 && ReadInt(cursor, values[read])) ++read;
  if (read >= 2) data.cell_.SetGroup(values[0], values[1]);
  for (int k = 2; k < read; ++k) data.gridSize_[k - 2] = values[k];
}

// One numbered line; groupFlag carries line 9 to line 10.
void ReadAlbLine(MEMData& data, AlbLines& lines, char* line, int lineNumber, const std::string& path,
                 int& groupFlag) {
  MEMSettings& settings = data.settings_;
  const char* cursor = line;
  switch (lineNumber) {
    case kAlbGroupAndGrid:
      ReadGroupAndGrid(data, cursor);
      break;
    case kAlbSpecies:
      // The species block reads its own following lines through `lines`, so the next numbered line
      // is the one after them.
      ReadSpeciesBlock(data, lines, line);
      break;
    case kAlbDataPath:
      ReadDataPath(data, line, path);
      break;
    case kAlbWavelength:
      ReadDouble(cursor, settings.wavelength_);
      PrintMessage("wave length: %s\n", line);
      break;
    // The intensities line is only echoed; nothing is stored.
    case kAlbIntensities:
      PrintMessage("intensities: %s\n", line);
      break;
    case kAlbLambda:
      ReadDouble(cursor, settings.lambda_);
      PrintMessage("lambda1: %s\n", line);
      break;
    case kAlbLambdaAndWeights: {
      double values[3] = {settings.lambda_, settings.weightD_, settings.weightM_};
      ReadDoubles(cursor, values, 3);
      settings.lambda_ = values[0];
      settings.weightD_ = values[1];
      settings.weightM_ = values[2];
      break;
    }
    case kAlbScio:
      ReadFloat(cursor, settings.scio_);
      PrintMessage("SCIO: %s\n", line);
      break;
    case kAlbGroupFlag:
      ReadInt(cursor, groupFlag);
      break;
    case kAlbDeltaD:
      if (groupFlag == 0) ReadDouble(cursor, settings.deltaD_);
      break;
    case kAlbMaxCycles:
      ReadInt(cursor, settings.maxCycles_);
      break;
    default:
      break;
  }
}

}  // namespace

bool ReadAlbFile(MEMData& data, const std::string& path) {
  MEMSettings& settings = data.settings_;
  // These defaults are set before the file is opened, so they stay even when opening fails.
  settings.intensityData_ = 1;
  settings.weightCn_[0] = 0.4;
  settings.weightCn_[1] = 0.4;
  settings.weightCn_[2] = 0.2;
  std::FILE* file = OpenInputFile(path, "rb");
  if (file == nullptr) return false;
  AlbLines lines(file);
  if (lines.Next() != nullptr) data.SetTitle(lines.text());
  // A missing second line is not an error; only a cell line that cannot be used makes the read
  // fail.
  if (lines.Next() != nullptr && !ReadCellParameters(data, lines.text())) {
    std::fclose(file);
    return false;
  }
  int groupFlag = 1;
  // Stops after count 12 or at the end of the file; any later lines are never read.
  for (int lineNumber = 0; lineNumber <= kAlbMaxCycles; ++lineNumber) {
    char* line = lines.Next();
    if (line == nullptr) break;
    ReadAlbLine(data, lines, line, lineNumber, path, groupFlag);
  }
  std::fclose(file);
  // Output names are built only after every line has been read into the settings.
  MakeOutputNames(settings);
  return true;
}

bool StartAlbFile(MEMData& data, const std::string& path) {
  LoadElementTable(ProgramDirectory());
  data.settings_.intensityData_ = 1;
  std::FILE* file = OpenInputFile(path, "rb");
  if (file == nullptr) return false;
  char line[kDataLineCapacity] = {};
  bool haveCell = false;
  if (NextDataLine(file, line) != nullptr) {
    data.SetTitle(line);
    if (NextDataLine(file, line) != nullptr) {
      float parameters[6];
      // This pass only counts six values; SetCellParameters is not run until ReadAlbFile reads the
      // cell again.
      haveCell = ReadValuesWithEsd(line, parameters, 6) == 6;
    }
  }
  // The file is closed here, and ReadAlbFile reopens it from the start, so the title is set twice.
  std::fclose(file);
  if (!haveCell) return false;
  return ReadAlbFile(data, path);
}
