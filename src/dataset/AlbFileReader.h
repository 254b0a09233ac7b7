// The .alb job file: cell, group, species and analysis parameters, and the
// path of the reflection file that holds the data.
#pragma once

#include <string>

#include "dataset/MEMData.h"

// Reads the job file; sets dataPath_ and fileType_ to the reflection file it
// names (read afterwards by the reader of that type). True on success.
bool ReadAlbFile(MEMData& data, const std::string& path);

// The start step for a job file given on the command line: element table,
// MEM(I), title and cell, then ReadAlbFile. False when the file cannot be
// opened or its second line gives no cell.
bool StartAlbFile(MEMData& data, const std::string& path);
