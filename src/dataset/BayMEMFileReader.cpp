#include "dataset/BayMEMFileReader.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Matrix4D.h"
#include "core/OperatorClosure.h"
#include "core/OperatorText.h"
#include "dataset/MeasurementCheck.h"
#include "dataset/ReaderSteps.h"
#include "dataset/ReflectionBlocks.h"
#include "run/LineReading.h"
#include "run/Messages.h"
#include "run/NumberParsing.h"

namespace {

constexpr int kLineCapacity = 120;
constexpr std::size_t kSymbolCapacity = 23;  // the cell's symbol field holds 23 characters

enum class Keyword {
  kTitle,
  kDimension,
  kVoxel,
  kCell,
  kSpaceGroup,
  kCenters,
  kSymmetry,
  kElectrons,
  kReflections,
  kNone
};

struct KeywordWord {
  const char* word;
  Keyword keyword;
};

// Tested in this order; the first word found anywhere in the line decides.
constexpr KeywordWord kKeywords[] = {
    {"title", Keyword::kTitle},       {"dimension", Keyword::kDimension},   {"voxel", Keyword::kVoxel},
    {"cell", Keyword::kCell},         {"spacegroup", Keyword::kSpaceGroup}, {"centers", Keyword::kCenters},
    {"symmetry", Keyword::kSymmetry}, {"electrons", Keyword::kElectrons},   {"fbegin", Keyword::kReflections},
};

// The keyword of a line; `argument` points just after its word (reading from
// there rather than from a fixed column also serves indented lines and never
// runs past the end of a short line).
Keyword FindKeyword(const char* line, const char*& argument) {
  for (const KeywordWord& entry : kKeywords) {
    const char* found = std::strstr(line, entry.word);
    if (found == nullptr) continue;
    argument = found + std::strlen(entry.word);
    return entry.keyword;
  }
  return Keyword::kNone;
}

const char* SkipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

// Like "%lf", but infinite and NaN values are read as such, so that an
// unusable uncertainty is told apart from a line that is not a reflection.
bool ReadAnyDouble(const char*& cursor, double& value) {
  char* end = nullptr;
  const double read = std::strtod(cursor, &end);
  if (end == cursor) return false;
  value = read;
  cursor = end;
  return true;
}

const std::vector<std::string>& BayMEMVariableNames() {
  static const std::vector<std::string> names = {"x1", "x2", "x3"};
  return names;
}

class BayMEMReader {
public:
  BayMEMReader(MEMData& data, std::FILE* file) : data_(data), file_(file) {}

  // Reads the file to its end; false when it cannot be used.
  bool ReadLines();
  // Operators, group, grid and the end of reading.
  bool Finish();

private:
  bool TakeLine(Keyword keyword, const char* argument);
  bool TakeDimension(const char* argument);
  bool TakeVoxel(const char* argument);
  void TakeTitle(const char* argument);
  void TakeSymbol(const char* argument);
  void TakeElectrons(const char* argument);

  // The next line of a block: false at the line holding `endWord` or at the
  // end of the file, which also ends a block.
  bool NextBlockLine(const char* endWord);
  void ReadCentringBlock();
  void ReadSymmetryBlock();
  void ReadReflectionBlock();
  void TakeReflection(const char* line);
  void ReportSkippedLines() const;

  void AppendOperatorProducts(VectorBase& list) const;
  void AppendOperators(VectorBase& list) const;
  bool SelectGroup();
  bool MatchGroup(VectorBase& list);

  MEMData& data_;
  std::FILE* file_;
  char line_[kLineCapacity] = {};
  std::vector<std::array<double, 3>> centringVectors_;
  std::vector<Matrix4D> operators_;
  std::string symbol_;
  int junkReflectionLines_ = 0;
  SetAsideTally setAside_;
  int skippedCentringLines_ = 0;
  int skippedOperatorLines_ = 0;
};

bool BayMEMReader::ReadLines() {
  while (NextKeywordLine(line_, kLineCapacity, file_, "#") != nullptr) {
    // An end word outside its block (a repeated one) must not open the block again.
    if (std::strstr(line_, "endcenters") != nullptr || std::strstr(line_, "endsymmetry") != nullptr) continue;
    const char* argument = nullptr;
    const Keyword keyword = FindKeyword(line_, argument);
    if (!TakeLine(keyword, argument)) return false;
  }
  ReportSkippedLines();
  return true;
}

bool BayMEMReader::TakeLine(Keyword keyword, const char* argument) {
  switch (keyword) {
    case Keyword::kTitle:
      TakeTitle(argument);
      return true;
    case Keyword::kDimension:
      return TakeDimension(argument);
    case Keyword::kVoxel:
      return TakeVoxel(argument);
    case Keyword::kCell:
      return ReadCellLine(data_, argument);
    case Keyword::kSpaceGroup:
      TakeSymbol(argument);
      return true;
    case Keyword::kCenters:
      ReadCentringBlock();
      return true;
    case Keyword::kSymmetry:
      ReadSymmetryBlock();
      return true;
    case Keyword::kElectrons:
      TakeElectrons(argument);
      return true;
    case Keyword::kReflections:
      ReadReflectionBlock();
      return true;
    case Keyword::kNone:
      return true;
  }
  return true;
}

void BayMEMReader::TakeTitle(const char* argument) {
  const char* start = SkipBlanks(argument);
  std::size_t length = std::strcspn(start, " \t");
  if (length == 0) return;
  if (length > kTitleCapacity - 1) length = kTitleCapacity - 1;
  data_.SetTitle(std::string(start, length).c_str());
}

bool BayMEMReader::TakeDimension(const char* argument) {
  int dimension = 0;
  if (!ReadInt(argument, dimension) || dimension == 3) return true;
  // The run ends here, and its end waits for the Enter key once.
  PrintMessage("Dimension other than 3 is not supported.\n");
  return false;
}

bool BayMEMReader::TakeVoxel(const char* argument) {
  int grid[3] = {0, 0, 0};
  int read = 0;
  while (read < 3 && ReadInt(argument, grid[read])) ++read;
  if (read < 3 || grid[0] < 1 || grid[1] < 1 || grid[2] < 1) {
    PrintError("The voxel line \"%s\" does not give three positive divisions; it is ignored.\n", line_);
    return true;
  }
  return TakeGroupAndGrid(data_, false, 0, 0, grid, 3);
}

// The rest of the line: symbols such as "F d -3 m" are written with blanks.
void BayMEMReader::TakeSymbol(const char* argument) {
  std::string symbol = SkipBlanks(argument);
  while (!symbol.empty() && (symbol.back() == ' ' || symbol.back() == '\t')) symbol.pop_back();
  if (symbol.size() > kSymbolCapacity) symbol.resize(kSymbolCapacity);
  symbol_ = symbol;
}

void BayMEMReader::TakeElectrons(const char* argument) {
  double electrons = 0.0;
  if (ReadDouble(argument, electrons)) data_.totalScattering_[0] = electrons;
}

bool BayMEMReader::NextBlockLine(const char* endWord) {
  if (NextKeywordLine(line_, kLineCapacity, file_, "#") == nullptr) return false;
  return std::strstr(line_, endWord) == nullptr;
}

void BayMEMReader::ReadCentringBlock() {
  while (NextBlockLine("endcenters")) {
    std::array<double, 3> t{{0.0, 0.0, 0.0}};
    const char* cursor = line_;
    if (ReadDoubles(cursor, t.data(), 3) < 3 ||
        static_cast<int>(centringVectors_.size()) >= kMaxBayMEMCentringVectors) {
      ++skippedCentringLines_;
      continue;
    }
    centringVectors_.push_back(t);
  }
}

// A symmetry operator maps the lattice onto itself: integer rotation part
// with determinant +1 or -1.
bool IsLatticeOperator(const Matrix4D& op) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const double v = op.m[c * 4 + r];
      if (std::fabs(v - std::nearbyint(v)) > 1e-6) return false;
    }
  const double* m = op.m;
  const double det = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                     m[8] * (m[1] * m[6] - m[5] * m[2]);
  return std::fabs(std::fabs(det) - 1.0) < 1e-6;
}

void BayMEMReader::ReadSymmetryBlock() {
  while (NextBlockLine("endsymmetry")) {
    Matrix4D op;
    if (static_cast<int>(operators_.size()) >= kMaxBayMEMOperators ||
        !ParseOperator(op, line_, BayMEMVariableNames(), 3, false) || !IsLatticeOperator(op)) {
      ++skippedOperatorLines_;
      continue;
    }
    operators_.push_back(op);
  }
}

void BayMEMReader::ReadReflectionBlock() {
  while (NextBlockLine("endf")) TakeReflection(line_);
}

void BayMEMReader::TakeReflection(const char* line) {
  const char* cursor = line;
  int hkl[3] = {0, 0, 0};
  double a = 0.0;
  double b = 0.0;
  double sigma = 0.0;
  if (!ReadInt(cursor, hkl[0]) || !ReadInt(cursor, hkl[1]) || !ReadInt(cursor, hkl[2]) || !ReadDouble(cursor, a) ||
      !ReadDouble(cursor, b) || !ReadAnyDouble(cursor, sigma)) {
    ++junkReflectionLines_;
    return;
  }
  if (hkl[0] == 0 && hkl[1] == 0 && hkl[2] == 0) {
    data_.totalScattering_[0] = a;  // F(000) given as a reflection
    return;
  }
  const double invSigma = static_cast<double>(std::sqrt(data_.settings_.scio_)) / sigma;
  if (!IsUsableMeasurement(a, sigma) || !std::isfinite(b) || !IsUsableInverseSigma(invSigma)) {
    setAside_.Add();
    return;
  }
  StructureFactorOSKA* record = NewReflectionRecord(hkl[0], hkl[1], hkl[2]);
  if (record == nullptr) {
    ++junkReflectionLines_;
    return;
  }
  record->fObs_[0] = a;
  record->fObs_[1] = b;
  record->invSigma_ = invSigma;
  data_.reflections_.add(record);
  ++data_.isolatedCount_;
}

void BayMEMReader::ReportSkippedLines() const {
  if (skippedCentringLines_ > 0)
    PrintError("%d lines of the centers block are not centring vectors (or one too many); they are skipped.\n",
               skippedCentringLines_);
  if (skippedOperatorLines_ > 0)
    PrintError(
        "%d lines of the symmetry block are not symmetry operators in x1, x2, x3 (or one too many); "
        "they are skipped.\n",
        skippedOperatorLines_);
  if (junkReflectionLines_ > 0)
    PrintError("%d lines of the reflection block are not reflections (h k l A B sigma); they are skipped.\n",
               junkReflectionLines_);
  setAside_.Report("skipped");
}

// Every centring vector times every operator, translations brought into
// [0, 1) so that a custom group holds no operator twice.
void BayMEMReader::AppendOperatorProducts(VectorBase& list) const {
  for (const auto& t : centringVectors_) {
    for (const Matrix4D& op : operators_) {
      Matrix4D* product = new Matrix4D(op);
      for (int k = 0; k < 3; ++k) product->m[12 + k] += t[k] * product->m[15];
      product->ReduceTranslation();
      list.add(product);
    }
  }
}

void BayMEMReader::AppendOperators(VectorBase& list) const {
  for (const Matrix4D& op : operators_) {
    Matrix4D* copy = new Matrix4D(op);
    copy->ReduceTranslation();
    list.add(copy);
  }
}

// A list that is no group is refused: its asymmetric unit would be wrong.
bool BayMEMReader::MatchGroup(VectorBase& list) {
  std::string offending;
  if (!OperatorsFormGroup(list, offending)) {
    PrintError("The %d symmetry operators of the file%s are not a group: %s.\n", static_cast<int>(list.size()),
               centringVectors_.empty() ? "" : " (centring vectors times operators)", offending.c_str());
    return false;
  }
  data_.cell_.MatchOperators(list);
  return true;
}

bool BayMEMReader::SelectGroup() {
  VectorBase list;
  AppendOperatorProducts(list);
  if (list.size() > 0) return MatchGroup(list);
  if (!symbol_.empty() && data_.cell_.SetGroupBySymbolOrigin2(symbol_.c_str()) != 0) return true;
  // Operators without centring vectors still describe the group when the
  // symbol cannot.
  AppendOperators(list);
  if (list.size() > 0) return MatchGroup(list);
  if (symbol_.empty()) return true;  // nothing said about the group: P 1
  PrintError("The space group \"%s\" is not in the space-group table, and the file gives no operators.\n",
             symbol_.c_str());
  return false;
}

bool BayMEMReader::Finish() {
  if (!SelectGroup()) return false;
  return FinishDataFile(data_);
}

}  // namespace

bool ReadBayMEMFile(MEMData& data, const std::string& path) {
  std::FILE* file = OpenDataFile(path);
  if (file == nullptr) return false;
  BayMEMReader reader(data, file);
  const bool read = reader.ReadLines();
  std::fclose(file);
  return read && reader.Finish();
}
