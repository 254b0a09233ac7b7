// Shared set-up of the data-set tests: the real space-group and element
// tables, data files written into a scratch directory and loaded, and the
// messages printed meanwhile.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "dataset/MEMData3D.h"
#include "run/TestMessageCapture.h"
#include "support/TestSupport.h"

namespace oska_test {

// Points the program directory at the build directory (with the data
// tables beside the executable) and loads the space-group tables once;
// standard input becomes empty so that no reader waits for a key.
void UseProgramTables();

// A fresh data set whose data file `name` in `dir` holds `text`, with the
// file type taken from the name; `intensity` sets MEM(I).
std::unique_ptr<MEMData3D> NewDataSet(const TempDir& dir, const std::string& name, const std::string& text,
                                      bool intensity = false);

// Writes the file and loads it; `messages` receives everything printed.
std::unique_ptr<MEMData3D> LoadDataFile(const TempDir& dir, const std::string& name, const std::string& text,
                                        bool& loaded, std::string& messages, bool intensity = false);

// The own indices of record i.
std::array<int, 3> OwnIndices(const MEMData& data, size_t i);

// A line "<number> <setting> N1 N2 N3" plus the rest of a .mem file with the
// given blocks (each already formatted, count lines included).
std::string MemFile(const std::string& cell, const std::string& groupLine, const std::string& totals,
                    const std::string& blocks);

}  // namespace oska_test
