// Why a path named as the data file (by a condition or preferences file)
// cannot be read as one, so that the run's end says more than the path.
#pragma once

#include <string>

// The reason the path of file type `type` is no data file, or "" when it may
// be one (a missing file is left to the reader, which says so).
std::string WhyNoDataFile(const std::string& path, int type);

// Prints "The data file named in <source> cannot be used: <reason>." and the
// data path when there is a reason; returns true when there was none.
bool CheckNamedDataFile(const std::string& path, int type, const std::string& source);
