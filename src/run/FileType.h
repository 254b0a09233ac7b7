// File-type codes of the files the program is started with or reads, and
// their detection from the extension text.
#pragma once

#include <string>

constexpr int kFileTypeUnsupported = -1;
constexpr int kFileTypePreferences = 0;      // ZEBAR preferences file (.prf)
constexpr int kFileTypeCondition = 1;        // condition file (.oska)
constexpr int kFileTypeAlbJob = 2;           // .alb job file
constexpr int kFileTypeMem = 3;              // MEM data set file, one density
constexpr int kFileTypeMemTwoDensities = 4;  // .mem file of neutron data with negative lengths
constexpr int kFileTypeFos = 5;              // .fos file
constexpr int kFileTypeFcf = 6;              // CIF reflection file
constexpr int kFileTypeBayMem = 7;           // BayMEM file
constexpr int kFileTypeMep = 8;              // .mep file of intensities
constexpr int kFileTypeMepTwoDensities = 9;  // .mep marked as two densities (refused)
constexpr int kFileTypeFfo = 10;             // .ffo file
constexpr int kFileTypeHkl = 11;             // fixed-column intensity file

// Position of the "." that starts the file name's extension; npos when the
// file name itself has none (a "." in a directory name does not count).
std::size_t ExtensionDot(const std::string& path);

// The code of a path from the text after the "." of its extension,
// lower-cased, tested for "oska", "prf", "alb", "baymem", "mem", "fos", "fcf",
// "mep", "ffo", "hkl" as substrings in this order; -1 when nothing matches.
int DetectFileType(const std::string& path);

// Whether the file name ends in ".pgrid" (any case): a density file to
// analyse, given alone on the command line.
bool IsDensityGridFile(const std::string& path);
