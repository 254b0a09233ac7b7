/*
 * Settings of each space group are kept in groups_[number - 1], alongside a byte per group
 * counting its standard settings. Settings asserts a valid number, while Entry quietly returns
 * null for a bad number or a 0-based setting index beyond the list. SpaceGroups hands out one
 * shared table, created on first use.
 */
#include "core/SpaceGroupTable.h"

#include "base/Assert.h"

SpaceGroupTable::SpaceGroupTable() {
  for (unsigned char& count : standardSettingCount_) count = 0;
}

SpaceGroupTable::~SpaceGroupTable() { Clear(); }

TypedVector<_SpaceGroup>& SpaceGroupTable::Settings(int number) {
  OSKA_ASSERT(IsValidNumber(number), "src/core/SpaceGroupTable.cpp",
              "TypedVector<_SpaceGroup>& SpaceGroupTable::Settings(int)");
  return groups_[number - 1];
}

const TypedVector<_SpaceGroup>& SpaceGroupTable::Settings(int number) const {
  OSKA_ASSERT(IsValidNumber(number), "src/core/SpaceGroupTable.cpp",
              "const TypedVector<_SpaceGroup>& SpaceGroupTable::Settings(int) const");
  return groups_[number - 1];
}

// k is the 0-based setting index, one below the setting number.
_SpaceGroup* SpaceGroupTable::Entry(int number, int k) const {
  if (!IsValidNumber(number) || k < 0) return nullptr;
  const TypedVector<_SpaceGroup>& list = groups_[number - 1];
  if (static_cast<size_t>(k) >= list.size()) return nullptr;
  return list[static_cast<size_t>(k)];
}

int SpaceGroupTable::StandardSettingCount(int number) const {
  return IsValidNumber(number) ? standardSettingCount_[number - 1] : 0;
}

void SpaceGroupTable::SetStandardSettingCount(int number, int count) {
  if (!IsValidNumber(number)) return;
  if (count < 0) count = 0;
  // The count is stored in an unsigned char, so it is clamped to 0 to 255.
  if (count > 255) count = 255;
  standardSettingCount_[number - 1] = static_cast<unsigned char>(count);
}

void SpaceGroupTable::Clear() {
  for (int number = kGroupCount; number >= 1; --number) {
    groups_[number - 1].clear();
    standardSettingCount_[number - 1] = 0;
  }
}

SpaceGroupTable& SpaceGroups() {
  // A function-local static, built on the first call and shared by all callers.
  static SpaceGroupTable table;
  return table;
}
