// Steps shared by the readers of the MEM data set and .fos files.
#pragma once

#include <cstdio>
#include <string>

#include "dataset/MEMData.h"

// Opens a data file; on failure prints "Input file could not be opened."
// with the path and the reason and returns null (the caller ends the run).
std::FILE* OpenDataFile(const std::string& path);

// The cell line: six floats a b c alpha beta gamma. Numbers that cannot be
// read leave their parameter unchanged. False, after a message, when the
// result describes no cell.
bool ReadCellLine(MEMData& data, const char* line);

// Selects the space group and takes the grid divisions (both as read).
// False, after a message, when the group is not in the table or the grid is
// too large to be allocated.
bool TakeGroupAndGrid(MEMData& data, bool haveGroup, int number, int setting, int grid[3], int gridValuesRead);

// The end of every data file: a grid for files without one, FinishReading.
// False when no usable grid results.
bool FinishDataFile(MEMData& data);
