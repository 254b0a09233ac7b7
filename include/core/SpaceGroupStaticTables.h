// Fixed facts about the 230 space-group numbers used by the database and the
// unit cell: crystal systems, Laue classes, origin choices, the axis
// transformations of orthorhombic settings 2-6 and the older symbols of the
// groups with an e-glide.
#pragma once

// First numbers of the crystal systems 1-7 (triclinic ... cubic), then 231.
extern const int kCrystalSystemFirst[8];
// First numbers of the Laue classes 1-11, then 231.
extern const int kLaueClassFirst[12];
// The 24 groups with two origin choices.
extern const int kTwoOriginGroups[24];
// Rows of the 3x3 axis matrices of orthorhombic settings 2-6 (index 0 is
// setting 2), row-major.
extern const double kOrthorhombicSettingAxes[5][9];

// 1-7 from the number; 0 outside 1-230.
int CrystalSystemOfNumber(int number);
// 1-11 from the number; 0 outside 1-230.
int LaueClassOfNumber(int number);
bool HasTwoOriginChoices(int number);

// Older symbol of an e-glide group (39, 41, 64, 67, 68) at a setting
// position (from 0); null for other groups or positions.
const char* OldEGlideSymbol(int number, int position);
// Number of positions in the older-symbol table of a group (0 if none).
int OldEGlideSymbolCount(int number);
