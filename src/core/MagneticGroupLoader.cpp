// Reading "mspgr.dat": one record per magnetic space group,
//
//   BNS: 14.79 P2_1'/c' OG: 14.5.90 P2_1'/c'
//   OG->BNS: a,b,2c;0,0,0                        (optional)
//   Operators: x,y,z,+1 -x,y+1/2,-z+1/2,-1 ...
//   <tab>further operators ...                   (continuation lines)
//   4e x,y,z                                     (Wyckoff positions)
//   <separating line>
//
// The fourth component of an operator is its time-reversal sign.
#include "core/MagneticGroupLoader.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/CentringCopies.h"
#include "core/OperatorText.h"
#include "core/OperatorTextCache.h"
#include "core/SpaceGroupStaticTables.h"
#include "core/TableLineFile.h"
#include "run/LineReading.h"
#include "run/Messages.h"

namespace {

const char kFileName[] = "mspgr.dat";
// Lines are read into 120 characters (119 kept).
constexpr int kLineCapacity = 120;
constexpr size_t kSymbolLength = sizeof(_SpaceGroup::symbol_) - 1;
constexpr size_t kLabelLength = sizeof(_SpaceGroup::label_) - 1;
constexpr size_t kSiteSymmetryLength = sizeof(Wyckoff::siteSymmetry_) - 1;
// Magnetic operators are read in four rows: x, y, z and the sign.
constexpr int kMagneticOperatorRows = 4;
// Setting that gives 'R' groups their hexagonal centring.
constexpr int kHexagonalSetting = 1;

// Readers of operator texts (four rows: x, y, z and the sign) and of
// coordinate triplets, each text read once.
struct TextReaders {
  OperatorTextCache operators{OperatorVariableNames(), kMagneticOperatorRows};
  OperatorTextCache coordinates{OperatorVariableNames(), 3};
};

class MagneticFile : public TableLineFile<kLineCapacity> {
public:
  explicit MagneticFile(const std::string& directory) : TableLineFile<kLineCapacity>(directory + kFileName) {}
  bool Holds(const char* text) const { return std::strstr(line(), text) != nullptr; }
};

// "BNS: 14.79 P2_1'/c' OG: 14.5.90 P2_1'/c'": family number, sub-number,
// symbol and label. False for a number outside 1-230 or a token too long for
// its field.
bool ReadRecordLine(const char* line, _SpaceGroup& entry, int& number) {
  char tokens[6][kLineCapacity] = {};
  if (std::sscanf(line, "%119s%119s%119s%119s%119s%119s", tokens[0], tokens[1], tokens[2], tokens[3], tokens[4],
                  tokens[5]) != 6)
    return false;
  int subNumber = 0;
  if (std::sscanf(tokens[1], "%d.%d", &number, &subNumber) != 2) return false;
  if (!SpaceGroupTable::IsValidNumber(number)) return false;
  if (std::strlen(tokens[2]) > kSymbolLength) return false;
  if (std::strlen(tokens[4]) + 1 + std::strlen(tokens[5]) > kLabelLength) return false;
  std::snprintf(entry.symbol_, sizeof entry.symbol_, "%s", tokens[2]);
  std::snprintf(entry.label_, sizeof entry.label_, "%s %s", tokens[4], tokens[5]);
  entry.flags_ = kMagneticGroupFlag;
  entry.magneticSubNumber_ = subNumber;
  entry.laueClass_ = LaueClassOfNumber(number);
  entry.crystalSystem_ = CrystalSystemOfNumber(number);
  return true;
}

// "a,b,2c;0,0,1/2": new axes in terms of the old ones, then the origin shift.
// The entry keeps the axes as columns.
bool ReadTransformation(const char* text, Matrix4D& transformation) {
  static const std::vector<std::string> kAxisNames = {"a", "b", "c"};
  Matrix4D parsed;
  if (!ParseOperator(parsed, text, kAxisNames, 3, false)) return false;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) transformation.m[i + 4 * j] = parsed.m[j + 4 * i];
    transformation.m[i + 12] = parsed.m[i + 12];
    transformation.m[3 + 4 * i] = 0.0;
  }
  transformation.m[15] = parsed.m[15];
  return true;
}

bool HasTimeReversalSign(const Matrix4D& op) {
  return op.m[3] == 0.0 && op.m[7] == 0.0 && op.m[11] == 0.0 && (op.m[15] == 1.0 || op.m[15] == -1.0);
}

// Appends the operators of one line's pieces. False when a piece is not an
// operator with a sign of +1 or -1.
bool ReadOperators(char* text, const char* delimiters, OperatorTextCache& reader,
                   TypedVector<Matrix4D>& operators) {
  bool readable = true;
  char* save = nullptr;
  for (char* piece = strtok_r(text, delimiters, &save); piece != nullptr;
       piece = strtok_r(nullptr, delimiters, &save)) {
    std::unique_ptr<Matrix4D> op(new Matrix4D);
    if (!reader.Parse(piece, *op) || !HasTimeReversalSign(*op)) {
      readable = false;
      continue;
    }
    operators.add(op.release());
  }
  return readable;
}

const char* SkipBlanks(const char* p) {
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

const char* WordEnd(const char* p) {
  while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// "4e x,y,z [site symmetry]", split as "%d%c %s %s" would split it: the
// multiplicity, the character right after it, then two blank-separated words.
bool ReadWyckoffLine(const char* line, OperatorTextCache& reader, Wyckoff& position) {
  char* afterNumber = nullptr;
  const long multiplicity = std::strtol(line, &afterNumber, 10);
  if (afterNumber == line || *afterNumber == '\0' || multiplicity < INT_MIN || multiplicity > INT_MAX) return false;
  const char* triplet = SkipBlanks(afterNumber + 1);
  const char* tripletEnd = WordEnd(triplet);
  const char* site = SkipBlanks(tripletEnd);
  const size_t siteLength = static_cast<size_t>(WordEnd(site) - site);
  if (tripletEnd == triplet || siteLength > kSiteSymmetryLength) return false;
  position.multiplicity_ = static_cast<int>(multiplicity);
  position.letter_ = *afterNumber;
  std::memcpy(position.siteSymmetry_, site, siteLength);
  position.siteSymmetry_[siteLength] = '\0';
  char text[kLineCapacity];
  const size_t length = static_cast<size_t>(tripletEnd - triplet);
  std::memcpy(text, triplet, length);
  text[length] = '\0';
  return reader.Parse(text, position.representative_);
}

bool StartsWithDigit(const char* line) { return std::isdigit(static_cast<unsigned char>(line[0])) != 0; }

// Operator lines from the one in the buffer: the "Operators" line, then
// tab-indented continuations. Leaves the first other line in the buffer;
// false when a piece is unreadable or the file ends.
bool ReadOperatorLines(MagneticFile& file, OperatorTextCache& reader, TypedVector<Matrix4D>& operators) {
  bool readable = ReadOperators(std::strchr(file.line(), ':') + 1, " ;", reader, operators);
  for (;;) {
    if (!file.Next()) return false;
    if (file.line()[0] != '\t') return readable;
    if (!ReadOperators(file.line(), "\t; ", reader, operators)) readable = false;
  }
}

// Position lines from the one in the buffer, which is taken whatever it
// begins with; the following ones begin with a digit. Leaves the line that
// ended them in the buffer. A first line that is no position (a record
// without positions) ends the record itself, so that the next record is not
// swallowed.
bool ReadWyckoffLines(MagneticFile& file, OperatorTextCache& reader, TypedVector<Wyckoff>& positions) {
  bool readable = true;
  for (bool first = true;; first = false) {
    if (!first && !StartsWithDigit(file.line())) return readable;
    std::unique_ptr<Wyckoff> position(new Wyckoff);
    if (ReadWyckoffLine(file.line(), reader, *position))
      positions.add(position.release());
    else if (first && !StartsWithDigit(file.line()))
      return readable;
    else
      readable = false;
    if (!file.Next()) return readable;
  }
}

// Reads the record whose "BNS: " line is in the buffer and leaves the line
// that ended it there. Null when any part of the record is unreadable.
std::unique_ptr<_SpaceGroup> ReadRecord(MagneticFile& file, TextReaders& readers, int& number) {
  std::unique_ptr<_SpaceGroup> entry(new _SpaceGroup);
  bool readable = ReadRecordLine(file.line(), *entry, number);
  if (!file.Next()) return nullptr;
  if (file.Holds("OG->BNS:")) {
    if (!ReadTransformation(std::strchr(file.line(), ':') + 1, entry->transformation_)) readable = false;
    if (!file.Next()) return nullptr;
  }
  if (file.Holds("Operators") && std::strchr(file.line(), ':') != nullptr &&
      !ReadOperatorLines(file, readers.operators, entry->operators_))
    readable = false;
  if (entry->operators_.empty()) readable = false;
  if (!ReadWyckoffLines(file, readers.coordinates, entry->wyckoffPositions_)) readable = false;
  AddCentringCopies(entry->operators_, entry->latticePoints_, entry->symbol_[0], kHexagonalSetting);
  if (!readable) return nullptr;
  return entry;
}

bool NotAvailable() {
  PrintMessage("Magnetic space groups are not available.\n");
  return false;
}

}  // namespace

bool LoadMagneticGroupTable(SpaceGroupTable& table, const std::string& directory) {
  MagneticFile file(directory);
  if (!file.IsOpen()) {
    PrintMessage("Failed to open (%s).\n", kFileName);
    return NotAvailable();
  }
  TextReaders readers;
  int loaded = 0, skipped = 0;
  for (bool more = file.Next(); more; more = file.Next()) {
    if (!file.Holds("BNS: ")) continue;
    int number = 0;
    std::unique_ptr<_SpaceGroup> entry = ReadRecord(file, readers, number);
    if (entry != nullptr) {
      table.Settings(number).add(entry.release());
      ++loaded;
    } else {
      ++skipped;
    }
    // A record that follows without a separating line is passed over with
    // the line that ended the previous one.
    if (file.Holds("BNS: ")) ++skipped;
  }
  if (skipped > 0) PrintMessage("%d records of (%s) could not be read and were skipped.\n", skipped, kFileName);
  if (loaded == 0) return NotAvailable();
  return true;
}
