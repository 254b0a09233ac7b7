// The .fos file: title, cell, grid and group, the constant of the intensity
// uncertainties, totals, then the three reflection blocks.
#pragma once

#include <string>

#include "dataset/MEMData.h"

// True on success, also for a file that ends early.
bool ReadFosFile(MEMData& data, const std::string& path);
