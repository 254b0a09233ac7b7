// Path of one of the program's data tables inside a directory.
#pragma once

#include <string>

// directory + name; a "/" is put between them when the directory does not
// already end with one (the program directory does, test directories may not).
std::string DataFilePath(const std::string& directory, const char* name);
