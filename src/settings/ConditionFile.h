// The condition file (.oska): a keyword file that names the data file and
// carries the settings of an analysis; read at start-up and written by the
// dialogue.
#pragma once

#include <cstdio>
#include <string>

#include "settings/DataSetHeader.h"
#include "settings/MEMSettings.h"

// Longest condition-file line kept (longer lines are cut).
constexpr int kConditionLineCapacity = 1024;

// Reads the condition file at `path` into `settings` and `header`, then derives
// the output names. Returns false when the file cannot be opened, when its
// data keyword names no file or a file of an unsupported type (fileType_ then
// holds -1), when it names no data file at all, or when species lines of an
// elements keyword are missing or unreadable. Malformed numbers never fail the
// reading: the field keeps its previous value.
bool ReadConditionFile(const std::string& path, MEMSettings& settings, DataSetHeader& header);
// The same from an open stream; `path` anchors relative paths and names the
// file in messages (the Python module reads condition text from memory).
bool ReadConditionLines(std::FILE* file, const std::string& path, MEMSettings& settings, DataSetHeader& header);
// Whether `keyword` (lower case) is one the condition file understands.
bool IsConditionKeyword(const std::string& keyword);

// Writes the condition file for the current settings beside the data file
// (conditionPath_ = data path with the extension .oska). Returns false when
// the file cannot be created.
bool WriteConditionFile(MEMSettings& settings, const DataSetHeader& header);
