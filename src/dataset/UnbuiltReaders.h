// Readers of the reflection-file and BayMEM formats. Until they are built
// they report that the format cannot be read and return false.
#pragma once

#include <string>

#include "dataset/MEMData.h"

bool ReadFcfFile(MEMData& data, const std::string& path);
bool ReadHklFile(MEMData& data, const std::string& path);
bool ReadFfoFile(MEMData& data, const std::string& path);
