// The CIF reflection file (.fcf) as SHELXL writes it with LIST 3, 4 or 6 and
// as other refinement programs write it: cell with uncertainties, F(000),
// the symmetry operators and the reflection loop.
#pragma once

#include <string>

#include "dataset/MEMData.h"

// False when the file cannot be opened, its cell describes no cell, or its
// reflection loop cannot serve the analysis (a message says why).
bool ReadFcfFile(MEMData& data, const std::string& path);
