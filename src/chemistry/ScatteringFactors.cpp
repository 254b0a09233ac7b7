#include "chemistry/ScatteringFactors.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "chemistry/DataFilePath.h"
#include "run/LineReading.h"
#include "run/Messages.h"
#include "run/ProgramDirectory.h"

namespace {

// Lines of "asfdc" hold at most 119 characters; the rest is dropped.
constexpr int kAsfdcLineCapacity = 120;
// Each word of the name line keeps at most 19 characters.
constexpr int kWordCapacity = 20;
// The name printed beside the coefficients keeps at most 5 characters.
constexpr size_t kPrintedNameLength = 5;

// Reads up to `maximum` numbers from the start of `text`; stops at the first
// text that is not a number. Returns how many were read.
int ParseNumbers(const char* text, double* values, int maximum) {
  int count = 0;
  const char* cursor = text;
  while (count < maximum) {
    char* end = nullptr;
    double value = std::strtod(cursor, &end);
    if (end == cursor) break;
    values[count++] = value;
    cursor = end;
  }
  return count;
}

// The next blank-separated word, cut to kWordCapacity - 1 characters.
bool NextWord(const char*& cursor, char (&word)[kWordCapacity]) {
  while (*cursor && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
  if (*cursor == '\0') return false;
  int length = 0;
  while (*cursor && !std::isspace(static_cast<unsigned char>(*cursor))) {
    if (length < kWordCapacity - 1) word[length++] = *cursor;
    ++cursor;
  }
  word[length] = '\0';
  return true;
}

struct RecordName {
  char name[kWordCapacity] = {};
  double value = 0.0;
  int atomicNumber = 0;
};

// Name line: species name, a number, Z.
bool ParseNameLine(const char* line, RecordName& record) {
  const char* cursor = line;
  char valueWord[kWordCapacity];
  char numberWord[kWordCapacity];
  if (!NextWord(cursor, record.name) || !NextWord(cursor, valueWord) || !NextWord(cursor, numberWord)) return false;
  char* end = nullptr;
  record.value = std::strtod(valueWord, &end);
  if (end == valueWord) return false;
  errno = 0;
  long z = std::strtol(numberWord, &end, 10);
  if (end == numberWord || errno == ERANGE || z < INT_MIN || z > INT_MAX) return false;
  record.atomicNumber = static_cast<int>(z);
  return true;
}

// The element symbol of a record name: its first letter and a following
// lower-case letter (Fe2+ -> Fe, O2- -> O).
void RecordSymbol(const char* name, char (&symbol)[3]) {
  symbol[0] = symbol[1] = symbol[2] = '\0';
  if (!std::isalpha(static_cast<unsigned char>(name[0]))) return;
  symbol[0] = name[0];
  if (std::islower(static_cast<unsigned char>(name[1]))) symbol[1] = name[1];
}

// Combines the four-Gaussian line (a1 a2 a3 a4 c b1 b2 b3 b4 bc) and the
// five-Gaussian line (a1 a2 a3 a4 a5 c b1 b2 b3 b4 b5, or fewer numbers) into
// the twelve coefficients. The second line overrides what it gives, except
// that a1 stays from the first line when it gives fewer than ten numbers.
// False when the first line does not give its ten numbers.
bool CombineCoefficients(const char* fourGaussianLine, const char* fiveGaussianLine,
                         double (&coefficients)[Element::kCoefficientCount]) {
  static const int kFourGaussianSlots[10] = {0, 2, 4, 6, 10, 1, 3, 5, 7, 11};
  static const int kFiveGaussianSlots[11] = {0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9};
  double values[11];
  if (ParseNumbers(fourGaussianLine, values, 10) < 10) return false;
  for (double& c : coefficients) c = 0.0;
  for (int i = 0; i < 10; ++i) coefficients[kFourGaussianSlots[i]] = values[i];
  int given = ParseNumbers(fiveGaussianLine, values, 11);
  for (int i = given < 10 ? 1 : 0; i < given; ++i) coefficients[kFiveGaussianSlots[i]] = values[i];
  return true;
}

// Problems of the file are reported once per call, not once per species.
struct FileReport {
  const char* fileName;
  std::set<int> reportedLines;
  bool reportedTruncation = false;

  void Malformed(int line) {
    if (reportedLines.insert(line).second)
      PrintMessage("The record at line %d of (%s) is malformed and was skipped.\n", line, fileName);
  }
  void Truncated(int line) {
    if (!reportedTruncation) PrintMessage("The file (%s) ends inside the record at line %d.\n", fileName, line);
    reportedTruncation = true;
  }
};

// Scans the file from its start for the records of one species and fills
// the species from them. Returns the last matching name ("" when none).
std::string ScanForSpecies(std::FILE* file, Element& species, FileReport& report) {
  std::rewind(file);
  std::string lastName;
  char lines[4][kAsfdcLineCapacity];
  int lineNumber = 1;
  while (!AtEndOfFile(file)) {
    const int recordLine = lineNumber;
    int read = 0;
    for (; read < 4 && !AtEndOfFile(file); ++read) ReadLine(lines[read], kAsfdcLineCapacity, file);
    lineNumber += read;
    // The last record may end without its free-text line; without its
    // coefficient line it is unusable.
    if (read < 2) {
      // A blank last line is only the end of the file.
      const char* cursor = lines[0];
      while (*cursor && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
      if (*cursor != '\0') report.Truncated(recordLine);
      break;
    }
    if (read == 2) lines[2][0] = '\0';

    RecordName record;
    if (!ParseNameLine(lines[0], record)) {
      report.Malformed(recordLine);
      continue;
    }
    char symbol[3];
    RecordSymbol(record.name, symbol);
    if (symbol[0] == '\0' || std::strstr(species.symbol_, symbol) == nullptr ||
        record.atomicNumber != species.atomicNumber_)
      continue;

    double coefficients[Element::kCoefficientCount];
    if (!CombineCoefficients(lines[1], lines[2], coefficients)) {
      report.Malformed(recordLine);
      continue;
    }
    std::memcpy(species.coefficients_, coefficients, sizeof(coefficients));
    species.asfdcValue_ = record.value;
    lastName = record.name;
    if (std::strcmp(record.name, species.symbol_) == 0) break;
  }
  return lastName;
}

}  // namespace

int LoadScatteringFactors(const TypedVector<Element>& species, const std::string& directory) {
  const std::string path = DataFilePath(directory, "asfdc");
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    PrintMessage("Failed to open (%s).\n", "asfdc");
    return -static_cast<int>(species.size());
  }
  PrintError("%8s %-10s %-10s %-10s %-10s %-10s %-10s\n", " ", "a1", "a2", "a3", "a4", "a5", "c");
  PrintError("%8s %-10s %-10s %-10s %-10s %-10s %-10s\n", " ", "b1", "b2", "b3", "b4", "b5", "bc");
  FileReport report{"asfdc", {}, false};
  for (Element* element : species) {
    for (double& c : element->coefficients_) c = 0.0;
    std::string name = ScanForSpecies(file, *element, report);
    // Without a matching record the species' own symbol labels its zeros.
    if (name.empty()) name = element->symbol_;
    name = name.substr(0, kPrintedNameLength);
    const double* c = element->coefficients_;
    PrintError("%4s:%10.6f %10.6f %10.6f %10.6f %10.6f %10.6f\n", name.c_str(), c[0], c[2], c[4], c[6], c[8],
               c[10]);
    PrintError("%4s %10.6f %10.6f %10.6f %10.6f %10.6f %10.6f\n", " ", c[1], c[3], c[5], c[7], c[9], c[11]);
  }
  PrintError("\n");
  std::fclose(file);
  return 0;
}

int LoadScatteringFactors(const TypedVector<Element>& species) {
  return LoadScatteringFactors(species, ProgramDirectory());
}
