// The fixed-column intensity file (.hkl, SHELX HKLF 4): h k l I sigma in
// columns 4-4-4-8-8, merged or unmerged; cell, group and species come from a
// condition file. The analysis is MEM(I).
#pragma once

#include <string>

#include "dataset/MEMData.h"

// False when the file cannot be opened or the list cannot be built (no cell).
bool ReadHklFile(MEMData& data, const std::string& path);
