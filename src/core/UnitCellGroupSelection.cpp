// Choosing the group of a cell from a Hermann-Mauguin symbol or from an
// explicit operator list.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Matrix4D.h"
#include "core/SpaceGroupStaticTables.h"
#include "core/SpaceGroupTable.h"
#include "core/UnitCell.h"

namespace {

bool IsRightAngle(float angle) { return std::fabs(angle - 90.0) <= kSymmetryTolerance; }

bool InRange(int k, int low, int high) { return k >= low && k <= high; }

// Monoclinic short symbols such as 'P 21/c' name several settings; the
// angle that differs from 90 degrees tells which unique axis is meant.
bool AcceptedByAngles(int number, int position, const float* cell) {
  const bool alpha = !IsRightAngle(cell[3]);
  const bool beta = !IsRightAngle(cell[4]);
  const bool gamma = !IsRightAngle(cell[5]);
  switch (number) {
    case 3:
    case 4:
    case 6:
    case 10:
    case 11:
      if (alpha && !beta && !gamma && position <= 1) return false;
      if (!alpha && !beta && gamma && position == 0) return false;
      return true;
    case 5:
    case 7:
    case 8:
    case 9:
    case 12:
    case 13:
    case 14:
    case 15:
      if (gamma && !InRange(position, 3, 5) && !InRange(position, 12, 14)) return false;
      if (alpha && !InRange(position, 6, 8) && !InRange(position, 15, 17)) return false;
      return true;
    default:
      return true;
  }
}

void TrimTrailingBlanks(char* symbol) {
  size_t length = std::strlen(symbol);
  while (length > 0 && symbol[length - 1] == ' ') symbol[--length] = '\0';
}

// Cubic symbols written without the bar ('P m 3 m') get it ('P m -3 m').
void InsertCubicBar(char* symbol) {
  const size_t length = std::strlen(symbol);
  if (length < 5 || length + 1 >= 24) return;
  const char c = symbol[2];
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (!letter || symbol[3] != ' ' || symbol[4] != '3') return;
  std::memmove(symbol + 5, symbol + 4, length - 4 + 1);
  symbol[4] = '-';
}

bool ListHolds(const VectorBase& list, const Matrix4D& op) {
  for (size_t i = 0; i < list.size(); ++i)
    if (static_cast<const Matrix4D*>(list[i])->IsEqual(op)) return true;
  return false;
}

}  // namespace

int UnitCell::SetGroupBySymbol(const char* text, int setting) {
  // text may be this cell's own symbol: work on a copy.
  char symbol[24];
  std::snprintf(symbol, sizeof symbol, "%s", text != nullptr ? text : "");
  if (symbol[0] == 'R') {
    char* hexagonal = std::strchr(symbol, 'h');
    if (hexagonal != nullptr) *hexagonal = '\0';
  }
  // Trimmed before the bar goes in as well, so that trailing blanks never
  // leave it without room.
  TrimTrailingBlanks(symbol);
  InsertCubicBar(symbol);
  TrimTrailingBlanks(symbol);
  std::memcpy(symbol_, symbol, sizeof symbol_);
  setting_ = setting;
  if (symbol_[0] == 'R' && std::fabs(cell_[0] - cell_[2]) <= 1e-6 && std::fabs(cell_[1] - cell_[2]) <= 1e-6)
    setting_ = 2;

  for (int n = 1; n <= SpaceGroupTable::kGroupCount; ++n) {
    const int count = static_cast<int>(SpaceGroups().Settings(n).size());
    for (int k = 0; k < count; ++k) {
      const _SpaceGroup* entry = SpaceGroups().Entry(n, k);
      if (std::strcmp(entry->symbol_, symbol_) != 0) continue;
      if (setting_ != k + 1 && setting_ != 1) continue;
      if (!AcceptedByAngles(n, k, cell_)) continue;
      number_ = n;
      setting_ = k + 1;
      systemCode_ = CrystalSystemCode();
      return n;
    }
  }

  // The older symbols of 68 name both origin choices; a requested setting
  // at a matching position is taken, so that origin 2 can be asked for.
  static const int kEGlideGroups[] = {39, 41, 64, 67, 68};
  for (int n : kEGlideGroups) {
    const int asked = setting_ - 1;
    if (asked > 0 && asked < OldEGlideSymbolCount(n) && std::strcmp(OldEGlideSymbol(n, asked), symbol_) == 0 &&
        SelectOldSymbol(n, asked))
      return n;
  }
  for (int n : kEGlideGroups)
    for (int k = 0; k < OldEGlideSymbolCount(n); ++k)
      if (std::strcmp(OldEGlideSymbol(n, k), symbol_) == 0 && SelectOldSymbol(n, k)) return n;
  return 0;
}

bool UnitCell::SelectOldSymbol(int number, int position) {
  const _SpaceGroup* entry = SpaceGroups().Entry(number, position);
  if (entry == nullptr) return false;
  setting_ = position + 1;
  number_ = number;
  std::snprintf(symbol_, sizeof symbol_, "%s", entry->symbol_);
  systemCode_ = CrystalSystemCode();
  return true;
}

int UnitCell::SetGroupBySymbolOrigin2(const char* text) {
  const std::string symbol = text != nullptr ? text : "";
  int number = SetGroupBySymbol(symbol.c_str(), 1);
  if (number != 0 && HasTwoOriginChoices(number)) {
    char firstSymbol[24];
    std::memcpy(firstSymbol, symbol_, sizeof firstSymbol);
    const int firstSetting = setting_;
    const int firstCode = systemCode_;
    const int second = SetGroupBySymbol(symbol.c_str(), setting_ + 1);
    if (second == 0) {
      // No second origin under that symbol: keep the first choice rather
      // than a setting that names another entry than the symbol.
      std::memcpy(symbol_, firstSymbol, sizeof symbol_);
      setting_ = firstSetting;
      systemCode_ = firstCode;
      return number;
    }
    number = second;
  }
  return number;
}

int UnitCell::MatchOperators(VectorBase& operators) {
  systemCode_ = 0;
  RemoveDuplicateMatrices(operators);
  VectorBase reduced;
  for (size_t i = 0; i < operators.size(); ++i) {
    Matrix4D* copy = new Matrix4D(*static_cast<const Matrix4D*>(operators[i]));
    copy->ReduceTranslation();
    reduced.add(copy);
  }
  RemoveDuplicateMatrices(reduced);

  const bool magnetic = (flags_ & kMagneticGroupFlag) != 0;
  for (int n = 1; n <= SpaceGroupTable::kGroupCount; ++n) {
    const int standard = SpaceGroups().StandardSettingCount(n);
    const int first = magnetic ? standard : 0;
    const int last = magnetic ? static_cast<int>(SpaceGroups().Settings(n).size()) : standard;
    for (int k = first; k < last; ++k) {
      const _SpaceGroup* entry = SpaceGroups().Entry(n, k);
      if (entry == nullptr || entry->operators_.size() != reduced.size()) continue;
      bool all = true;
      for (size_t i = 0; i < reduced.size() && all; ++i)
        all = ListHolds(entry->operators_, *static_cast<const Matrix4D*>(reduced[i]));
      if (!all) continue;
      std::snprintf(symbol_, sizeof symbol_, "%s", entry->symbol_);
      number_ = n;
      setting_ = k + 1;
      systemCode_ = CrystalSystemCode();
      return n;
    }
  }

  std::snprintf(symbol_, sizeof symbol_, "%s", "Custom");
  if (magnetic && setting_ <= SpaceGroups().StandardSettingCount(number_))
    setting_ = SpaceGroups().StandardSettingCount(number_) + 1;
  operators_ = operators;
  return 0;
}
