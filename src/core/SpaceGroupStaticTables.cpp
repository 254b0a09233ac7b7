/*
 * Fixed tables and lookups for space group numbers 1 to 230: the first number of each crystal
 * system and of each Laue class, the groups with two origin choices, the axis matrices of
 * orthorhombic settings 2 to 6, and older symbols for groups 39, 41, 64, 67 and 68. ClassOf maps a
 * number to a 1-based class through a table of first numbers, and the other lookups search their
 * table linearly. Numbers outside 1 to 230 give 0, false or nullptr.
 */
#include "core/SpaceGroupStaticTables.h"

#include <cstddef>

// Seven systems plus a final 231 that closes the last range.
const int kCrystalSystemFirst[8] = {1, 3, 16, 75, 143, 168, 195, 231};
const int kLaueClassFirst[12] = {1, 3, 16, 75, 89, 143, 149, 168, 177, 195, 207, 231};
const int kTwoOriginGroups[24] = {48,  50,  59,  68,  70,  85,  86,  88,  125, 126, 129, 130,
                                  133, 134, 137, 138, 141, 142, 201, 203, 222, 224, 227, 228};

// Settings 2-6: b a -c, c a b, -c b a, b c a, a -c b.
const double kOrthorhombicSettingAxes[5][9] = {
    {0, 1, 0, 1, 0, 0, 0, 0, -1}, {0, 1, 0, 0, 0, 1, 1, 0, 0},  {0, 0, 1, 0, 1, 0, -1, 0, 0},
    {0, 0, 1, 1, 0, 0, 0, 1, 0},  {1, 0, 0, 0, 0, 1, 0, -1, 0},
};

namespace {

// Index (1-based) of the class whose first number is the last one not above
// `number`, in a table of first numbers that ends with 231.
int ClassOf(int number, const int* first, int classes) {
  if (number < 1 || number > 230) return 0;
  // For example, 20 in kCrystalSystemFirst fails 20 < 3 and 20 < 16 but passes 20 < 75, so it
  // gives class 3. Because numbers above 230 are rejected first, first[c + 1] never passes the 231
  // entry.
  for (int c = 0; c < classes; ++c)
    if (number < first[c + 1]) return c + 1;
  return 0;
}

struct OldSymbols {
  int number;
  int count;
  const char* symbols[12];
};

// Group 68 lists each symbol at two adjacent positions, so both positions of a pair give the same
// text.
const OldSymbols kOldEGlideSymbols[5] = {
    {39, 6, {"A b m 2", "B m a 2", "B 2 c m", "C 2 m b", "C m 2 a", "A c 2 m"}},
    {41, 6, {"A b a 2", "B b a 2", "B 2 c b", "C 2 c b", "C c 2 a", "A c 2 a"}},
    {64, 6, {"C m c a", "C c m b", "A b m a", "A c a m", "B b c m", "B m a b"}},
    {67, 6, {"C m m a", "C m m b", "A b m m", "A c m m", "B m c m", "B m a m"}},
    {68,
     12,
     {"C c c a", "C c c a", "C c c b", "C c c b", "A b a a", "A b a a", "A c a a", "A c a a", "B b c b", "B b c b",
      "B b a b", "B b a b"}},
};

// Only the five numbers listed have entries; any other number gives nullptr.
const OldSymbols* FindOldSymbols(int number) {
  for (const OldSymbols& entry : kOldEGlideSymbols)
    if (entry.number == number) return &entry;
  return nullptr;
}

}  // namespace

// Gives 1 to 7, or 0 outside 1 to 230.
int CrystalSystemOfNumber(int number) { return ClassOf(number, kCrystalSystemFirst, 7); }

int LaueClassOfNumber(int number) { return ClassOf(number, kLaueClassFirst, 11); }

bool HasTwoOriginChoices(int number) {
  for (int n : kTwoOriginGroups)
    if (n == number) return true;
  return false;
}

// Gives nullptr for an unlisted group or a position outside its count.
const char* OldEGlideSymbol(int number, int position) {
  const OldSymbols* entry = FindOldSymbols(number);
  if (entry == nullptr || position < 0 || position >= entry->count) return nullptr;
  return entry->symbols[position];
}

int OldEGlideSymbolCount(int number) {
  const OldSymbols* entry = FindOldSymbols(number);
  return entry == nullptr ? 0 : entry->count;
}
