// The process-wide space-group database: for each number 1-230 the list of
// its settings (position k is setting k + 1) and the count of standard
// settings that the three standard files provided; entries beyond that count
// are magnetic. Filled once at start-up, read-only afterwards.
#pragma once

#include <cstddef>

#include "base/Vector.h"
#include "core/SpaceGroup.h"

class SpaceGroupTable {
public:
  static constexpr int kGroupCount = 230;

  SpaceGroupTable();
  // Releases the lists from number 230 down to number 1.
  ~SpaceGroupTable();
  SpaceGroupTable(const SpaceGroupTable&) = delete;
  SpaceGroupTable& operator=(const SpaceGroupTable&) = delete;

  static bool IsValidNumber(int number) { return number >= 1 && number <= kGroupCount; }

  // The settings of a number. The number must lie in 1-230.
  TypedVector<_SpaceGroup>& Settings(int number);
  const TypedVector<_SpaceGroup>& Settings(int number) const;
  // Entry at position k (from 0) of a number; null when the number or the
  // position does not exist.
  _SpaceGroup* Entry(int number, int k) const;
  // Number of entries of a number loaded from the standard files (0 for an
  // invalid number or before loading finished).
  int StandardSettingCount(int number) const;
  void SetStandardSettingCount(int number, int count);

  // Empties every list (230 down to 1) and the counts.
  void Clear();

private:
  TypedVector<_SpaceGroup> groups_[kGroupCount];
  unsigned char standardSettingCount_[kGroupCount];
};

// The table of the process, destroyed at program exit.
SpaceGroupTable& SpaceGroups();
