// The .ffo file: per line h k l and seven numbers, of which the second is the
// observed amplitude |F| and the seventh the observed intensity Io; cell,
// group and species come from a condition file. The analysis is MEM(I).
#pragma once

#include <string>

#include "dataset/MEMData.h"

// False when the file cannot be opened or the list cannot be built (no cell).
bool ReadFfoFile(MEMData& data, const std::string& path);
