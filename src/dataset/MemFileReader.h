// The MEM data set file (.mem, .mep): title, cell, group and grid, totals or
// species, then the isolated, grouped and unobserved reflections.
#pragma once

#include <string>

#include "dataset/MEMData.h"

// Serves file types 3, 4 and 8; a .mep file whose totals line starts with a
// number becomes type 4. True on success, also for a file that ends early.
bool ReadMemFile(MEMData& data, const std::string& path);

// The species line of a .mep file: comma-separated tokens "symbol count",
// each printed on its own line. Loads the element table first.
void ReadSpeciesLine(MEMData& data, char* line);
