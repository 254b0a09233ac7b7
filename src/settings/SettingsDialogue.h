// The console dialogue that asks the settings of an analysis when the
// program is started without an argument or with a data file.
#pragma once

#include <cstdio>
#include <string>

#include "settings/DataSetHeader.h"
#include "settings/MEMSettings.h"

// Longest answer kept (longer answers are cut).
constexpr std::size_t kMaxAnswerLength = 1023;

// Without `fileName` (null) the data file name is asked first. A condition
// or preferences file named there is read instead of asking (a condition
// file also fills `header`); a .alb job file is left to the loading. For a
// data file every question is asked and answered from `input`; an answer
// that cannot be read, and every answer after the end of `input`, keeps the
// field's value, and the questions left without an answer are listed at the
// end. Ends with the output names and, when asked for, the condition file.
// Returns false when the file type is not supported (fileType_ -1; also for
// an empty name) or when the condition or preferences file could not be read
// (dataPath_ then names that file).
bool AskSettings(MEMSettings& settings, DataSetHeader& header, const char* fileName, std::FILE* input);

// The typed file name without leading blanks and quote characters and
// without trailing blanks and quote characters, at most `maxLength` long.
std::string CleanFileName(const std::string& typed, std::size_t maxLength = kMaxAnswerLength);
