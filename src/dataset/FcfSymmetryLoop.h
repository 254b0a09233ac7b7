// The symmetry loop of a CIF reflection file: the operators in either
// dictionary spelling, with or without identifiers, and the space group
// identified from them.
#pragma once

#include "dataset/CifLoop.h"
#include "dataset/MEMData.h"

// True when the loop lists symmetry operators.
bool IsSymmetryLoop(const CifLoopHeader& header);

// Reads the operator rows from `line` on and, when every row could be read,
// sets the group of data.cell_ from them and builds its operators. A loop
// with an unreadable operator leaves the group set before (message); one
// whose operators are not a group sets `refused` (message naming a missing
// product). Returns the line that ended the rows, null at the end of the file.
char* ReadSymmetryLoop(ReflectionFileLines& lines, const CifLoopHeader& header, char* line, MEMData& data,
                       bool& refused);
