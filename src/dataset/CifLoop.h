// The pieces of CIF that the .fcf reader needs: the first word of a line,
// tags compared in one spelling, and the header of a loop (its tags).
#pragma once

#include <string>
#include <vector>

#include "dataset/ReflectionFileLines.h"

// The first blank-delimited word of a line.
std::string FirstWord(const char* line);

// A tag in the spelling the reader compares: lower case, with the "." of the
// dictionary's newer spelling (_space_group_symop.operation_xyz) as "_".
std::string NormalizedTag(const std::string& word);

// True for a line that ends the rows of a loop: a tag, the start of another
// loop or data block, or a text field (";" in the first column).
bool EndsLoopRows(const char* line);

struct CifLoopHeader {
  std::vector<std::string> tags;  // normalised, in column order

  // The column of the first tag that contains `name` (normalised), or -1.
  int ColumnOf(const char* name) const;
};

// Reads the tags of the loop that starts at `loopLine` ("loop_", possibly
// followed by tags on the same line) and of every following tag line.
// Returns the first line after them (the first row, or whatever ends the
// loop), null at the end of the file.
char* ReadLoopHeader(ReflectionFileLines& lines, char* loopLine, CifLoopHeader& header);

// Skips the rows of a loop that is not read; returns the line that ended it.
char* SkipLoopRows(ReflectionFileLines& lines, char* line);
