// Opening the files the program reads (settings, data sets): only regular
// files, and a failure names its reason.
#pragma once

#include <cstdio>
#include <string>

// Opens a regular file for reading. A directory reads as an empty file and a
// pipe or device may never end, so both are refused. On failure prints
// "Input file could not be opened.", the path and the reason in parentheses
// on the error channel and returns null. The reason is the C library's
// ("No such file or directory", "Too many levels of symbolic links", "File
// name too long", "Permission denied", "Is a directory") or "not a regular
// file" for a pipe or device.
std::FILE* OpenInputFile(const std::string& path, const char* mode);
