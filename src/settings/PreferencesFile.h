// The preferences file of the older sibling program ZEBAR (.prf): a
// positional file in which every setting has its own line.
#pragma once

#include <string>

#include "settings/MEMSettings.h"

// Reads the file into `settings` (the data file name against the preferences
// file's own folder) and derives the output names. False when the file cannot
// be opened (after a message), names no data file (after a message), or
// names a data file of an unsupported type (fileType_ then holds -1).
bool ReadPreferencesFile(const std::string& path, MEMSettings& settings);
