/*
 * Provides test fixtures for cells and reflections. It checks once that the space-group tables are
 * present, and picks cell parameters whose angles suit a group number and setting. The MakeCell
 * overloads chain: parameters first, then group selection, then operator building.
 */
#include "CellTestSupport.h"

#include <cstdio>

#include "core/OperatorText.h"
#include "core/SpaceGroupLoader.h"
#include "core/SpaceGroupTable.h"

namespace oska_test {

bool SpaceGroupTablesReady() {
  // Static local initialisation runs this lambda once. If group 1 already has settings, the tables
  // count as loaded and the data folder is not read.
  static const bool loaded = [] {
    if (!SpaceGroups().Settings(1).empty()) return true;
    return LoadSpaceGroupTables(OSKA_DATA_DIR "/");
  }();
  return loaded;
}

CellParameters TypicalParameters(int number, int setting) {
  const int k = setting - 1;
  if (number <= 2) return {5, 6, 7, 80, 85, 95};
  if (number <= 15) {
    int axis;  // 0 a, 1 b, 2 c unique
    switch (number) {
      case 3:
      case 4:
      case 6:
      case 10:
      case 11:
        // For these numbers, settings 1, 2 and 3 or later give unique axes b, c and a. For
        // example, setting 2 gives axis 2, so gamma becomes 100.
        axis = k == 0 ? 1 : k == 1 ? 2 : 0;
        break;
      default:
        // Settings are grouped in nines: k % 9 of 0–2 gives b, 3–5 gives c, 6–8 gives a. Setting
        // 13 has k 12 and k % 9 of 3, so it gives c.
        axis = (k % 9) < 3 ? 1 : (k % 9) < 6 ? 2 : 0;
    }
    CellParameters p = {5, 6, 7, 90, 90, 90};
    p[3 + axis] = 100;
    return p;
  }
  if (number <= 74) return {5, 6, 7, 90, 90, 90};
  if (number <= 142) return {5, 5, 7, 90, 90, 90};
  if (number <= 194) {
    const bool rhombohedral = number == 146 || number == 148 || number == 155 || number == 160 || number == 161 ||
                              number == 166 || number == 167;
    // Only setting 2 of these numbers gets rhombohedral axes; their setting 1 takes the hexagonal
    // cell below.
    if (rhombohedral && setting == 2) return {5, 5, 5, 80, 80, 80};
    return {5, 5, 7, 90, 90, 120};
  }
  return {5, 5, 5, 90, 90, 90};
}

std::unique_ptr<UnitCell> MakeCell(const CellParameters& parameters) {
  auto cell = std::make_unique<UnitCell>();
  cell->SetCellParameters(parameters.data());
  return cell;
}

std::unique_ptr<UnitCell> MakeCell(int number, int setting, const CellParameters& parameters) {
  auto cell = MakeCell(parameters);
  cell->SetGroup(number, setting);
  cell->BuildOperators();
  return cell;
}

std::unique_ptr<UnitCell> MakeCell(int number, int setting) {
  return MakeCell(number, setting, TypicalParameters(number, setting));
}

StructureFactorOSKA* NewReflection(int h, int k, int l) {
  auto* record = new StructureFactorOSKA();
  record->indices_ = {h, k, l};
  return record;
}

std::vector<std::array<int, 3>> IndexGroups(const StructureFactor& record) {
  std::vector<std::array<int, 3>> groups;
  for (size_t i = 0; i + 2 < record.indices_.size(); i += 3)
    groups.push_back({record.indices_[i], record.indices_[i + 1], record.indices_[i + 2]});
  return groups;
}

Matrix4D* ParseOperatorText(const char* text) {
  auto* op = new Matrix4D();
  ParseXYZ(text, *op);
  return op;
}

}  // namespace oska_test
