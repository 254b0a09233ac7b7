// The reader of the BayMEM format. Until it is built it reports that the
// format cannot be read and returns false.
#pragma once

#include <string>

#include "dataset/MEMData.h"

bool ReadBayMEMFile(MEMData& data, const std::string& path);
