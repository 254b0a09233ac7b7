#include "core/SpaceGroupLoader.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/CentringCopies.h"
#include "core/MagneticGroupLoader.h"
#include "core/OperatorText.h"
#include "core/OperatorTextCache.h"
#include "core/SpaceGroupStaticTables.h"
#include "core/TableLineFile.h"
#include "run/LineReading.h"
#include "run/Messages.h"
#include "run/ProgramDirectory.h"

namespace {

// Lines of the three files are read into 80 characters (79 kept).
constexpr int kLineCapacity = 80;
constexpr int kFirstOrthorhombic = 16;
constexpr int kOrthorhombicCount = 59;  // groups 16-74
// More operator lines than any setting needs: a sign of a broken header.
constexpr int kMaxListedOperators = 192;

class InputFile : public TableLineFile<kLineCapacity> {
public:
  InputFile(const std::string& directory, const char* name)
      : TableLineFile<kLineCapacity>(directory + name), name_(name) {}
  const char* name() const { return name_; }

  bool Broken() const {
    PrintMessage("The file (%s) seems to be broken.\n", name_);
    return false;
  }

private:
  const char* name_;
};

bool IsBlank(const char* line) {
  for (; *line != '\0'; ++line)
    if (*line != ' ' && *line != '\t') return false;
  return true;
}

// Header of a record in spgra.dat and wyckoff.dat.
struct RecordHeader {
  int number = 0;
  int setting = 0;
  int ignored = 0;
  int centrosymmetric = 0;
  int count = 0;
  char symbol[24] = {};
};

bool ScanHeader(const char* line, RecordHeader& header) {
  char parts[4][24] = {};
  const int items =
      std::sscanf(line, "%3i%3i%3i%3i%3i%23s %23s %23s %23s", &header.number, &header.setting, &header.ignored,
                  &header.centrosymmetric, &header.count, parts[0], parts[1], parts[2], parts[3]);
  if (items < 6) return false;
  // The parts joined by single spaces; a symbol too long for the field is cut.
  std::string symbol;
  for (int i = 0; i < items - 5; ++i) {
    if (i > 0) symbol += ' ';
    symbol += parts[i];
  }
  std::snprintf(header.symbol, sizeof header.symbol, "%s", symbol.c_str());
  return true;
}

// "Pmn21" -> "P m n 21": the lattice letter, then three axis symbols, each
// one character joined by a following '1'. False when fewer than three axis
// symbols are present.
bool ExpandCompactSymbol(const char* compact, std::string& out) {
  std::string axes[3];
  int found = 0;
  const size_t length = std::strlen(compact);
  for (size_t i = 1; i < length && found < 3; ++i) {
    axes[found] = compact[i];
    if (i + 1 < length && compact[i + 1] == '1') axes[found] += compact[++i];
    ++found;
  }
  if (found < 3) return false;
  out = std::string(1, compact[0]) + " " + axes[0] + " " + axes[1] + " " + axes[2];
  return true;
}

// Expanded symbols of settings 1-6 of groups 16-74.
struct OrthorhombicSymbols {
  std::string text[kOrthorhombicCount][6];
};

bool ReadOrthorhombicSymbols(const std::string& directory, OrthorhombicSymbols& symbols) {
  InputFile file(directory, "spgro.dat");
  if (!file.IsOpen()) {
    PrintMessage("Failed to open (%s).\n", file.name());
    return false;
  }
  for (int row = 0; row < kOrthorhombicCount; ++row) {
    file.Next();
    int number = 0;
    char compact[6][10] = {};
    const int items = std::sscanf(file.line(), "%i %9s %9s %9s %9s %9s %9s", &number, compact[0], compact[1],
                                  compact[2], compact[3], compact[4], compact[5]);
    if (items < 7) return file.Broken();
    for (int s = 0; s < 6; ++s)
      if (!ExpandCompactSymbol(compact[s], symbols.text[row][s])) return file.Broken();
  }
  return true;
}

bool ReadOperatorLists(const std::string& directory, SpaceGroupTable& table) {
  InputFile file(directory, "spgra.dat");
  if (!file.IsOpen()) {
    PrintMessage("Failed to open (%s).\n", file.name());
    return false;
  }
  // Many settings share operator texts; each distinct text is read once.
  OperatorTextCache reader(OperatorVariableNames(), 3);
  while (file.Next()) {
    if (IsBlank(file.line())) continue;
    RecordHeader header;
    if (!ScanHeader(file.line(), header)) return file.Broken();
    if (header.count < 0 || header.count > kMaxListedOperators) return file.Broken();
    file.Next();  // comment line

    std::unique_ptr<_SpaceGroup> entry(new _SpaceGroup);
    std::snprintf(entry->symbol_, sizeof entry->symbol_, "%s", header.symbol);
    entry->centrosymmetric_ = header.centrosymmetric != 0 ? 1 : 0;
    for (int i = 0; i < header.count; ++i) {
      if (!file.Next()) return file.Broken();
      Matrix4D* op = new Matrix4D;
      entry->operators_.add(op);
      if (!reader.Parse(file.line(), *op)) return file.Broken();
      if (entry->centrosymmetric_) {
        // The product with the inversion at the origin: R and t negated.
        Matrix4D* inverted = new Matrix4D(*op);
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 3; ++i) inverted->m[i + 4 * j] = -inverted->m[i + 4 * j];
        entry->operators_.add(inverted);
      }
    }
    AddCentringCopies(entry->operators_, entry->latticePoints_, entry->symbol_[0], header.setting);
    if (!SpaceGroupTable::IsValidNumber(header.number)) {
      PrintMessage("Space group %d in (%s) is not a number from 1 to 230; record skipped.\n", header.number,
                   file.name());
      continue;
    }
    table.Settings(header.number).add(entry.release());
  }
  return true;
}

// Orthorhombic settings 2-6 of each group 16-74 from setting 1 (for each
// origin choice): operators A^T.W.A with the setting's axis matrix A.
void AddDerivedOrthorhombicSettings(SpaceGroupTable& table, const OrthorhombicSymbols& symbols) {
  for (int number = kFirstOrthorhombic; number < kFirstOrthorhombic + kOrthorhombicCount; ++number) {
    TypedVector<_SpaceGroup>& list = table.Settings(number);
    size_t origins = HasTwoOriginChoices(number) ? 2 : 1;
    if (origins > list.size()) origins = list.size();
    for (int s = 0; s < 5; ++s) {
      Matrix4D axes;
      axes.SetRotation3x3(kOrthorhombicSettingAxes[s]);
      Matrix4D axesTransposed;
      axesTransposed.Initialize(axes, 'T');
      for (size_t i = 0; i < origins; ++i) {
        const _SpaceGroup* source = list[i];
        _SpaceGroup* derived = new _SpaceGroup;
        list.add(derived);
        derived->centrosymmetric_ = source->centrosymmetric_;
        derived->latticePoints_ = source->latticePoints_;
        std::snprintf(derived->symbol_, sizeof derived->symbol_, "%s",
                      symbols.text[number - kFirstOrthorhombic][s + 1].c_str());
        derived->operators_.reserve(source->operators_.size());
        for (const Matrix4D* op : source->operators_) {
          Matrix4D* transformed = new Matrix4D;
          derived->operators_.add(transformed);
          TripleProduct(*transformed, axesTransposed, *op, axes);
          transformed->ReduceTranslation();
        }
      }
    }
  }
}

// Reads one position (its line is in the buffer) and the coordinate lines
// after it; leaves the first line after the position in the buffer.
bool ReadWyckoffPosition(InputFile& file, Wyckoff& position) {
  char* line = file.line();
  const char* fields[3] = {nullptr, nullptr, nullptr};
  int found = 0;
  char* save = nullptr;
  for (char* token = strtok_r(line, "\t\n", &save); token != nullptr && found < 3;
       token = strtok_r(nullptr, "\t\n", &save))
    fields[found++] = token;
  if (found < 2 || std::sscanf(fields[0], "%i", &position.multiplicity_) != 1 ||
      std::sscanf(fields[1], "%c", &position.letter_) != 1)
    return false;
  if (found == 3) std::snprintf(position.siteSymmetry_, 10, "%.9s", fields[2]);

  if (!file.Next()) return false;
  const char* triplet = strtok_r(file.line(), "( )\t\n", &save);
  if (triplet == nullptr) return false;
  if (!ParseXYZ(triplet, position.representative_)) return false;
  // Further coordinate lines of the same position.
  while (file.Next() && std::strchr(file.line(), '(') != nullptr) {
  }
  return true;
}

bool ReadWyckoffPositions(const std::string& directory, SpaceGroupTable& table) {
  InputFile file(directory, "wyckoff.dat");
  if (!file.IsOpen()) {
    PrintMessage("Failed to open (%s).\n", file.name());
    return false;
  }
  file.Next();  // title
  while (file.Next()) {
    if (IsBlank(file.line())) continue;
    RecordHeader header;
    if (!ScanHeader(file.line(), header)) return file.Broken();
    // A block for a setting that does not exist is read and dropped.
    _SpaceGroup* entry = table.Entry(header.number, header.setting - 1);
    file.Next();
    while (std::strlen(file.line()) > 1) {
      std::unique_ptr<Wyckoff> position(new Wyckoff);
      if (!ReadWyckoffPosition(file, *position)) return file.Broken();
      if (entry != nullptr) entry->wyckoffPositions_.add(position.release());
    }
  }
  return true;
}

void Classify(SpaceGroupTable& table) {
  for (int number = 1; number <= SpaceGroupTable::kGroupCount; ++number) {
    TypedVector<_SpaceGroup>& list = table.Settings(number);
    for (_SpaceGroup* entry : list) {
      entry->laueClass_ = LaueClassOfNumber(number);
      entry->crystalSystem_ = CrystalSystemOfNumber(number);
    }
    table.SetStandardSettingCount(number, static_cast<int>(list.size()));
  }
}

}  // namespace

bool LoadSpaceGroupTables(SpaceGroupTable& table, const std::string& directory) {
  table.Clear();
  OrthorhombicSymbols symbols;
  if (!ReadOrthorhombicSymbols(directory, symbols)) return false;
  if (!ReadOperatorLists(directory, table)) return false;
  AddDerivedOrthorhombicSettings(table, symbols);
  if (!ReadWyckoffPositions(directory, table)) return false;
  Classify(table);
  // Without mspgr.dat the standard groups stay usable; the caller goes on.
  return LoadMagneticGroupTable(table, directory);
}

bool LoadSpaceGroupTables(const std::string& directory) { return LoadSpaceGroupTables(SpaceGroups(), directory); }

bool LoadSpaceGroupTables() { return LoadSpaceGroupTables(ProgramDirectory()); }
