// Line readers shared by every text-file reader: tolerant of "\n", "\r\n"
// and "\r" line ends, bounded line lengths, blank and comment lines.
#pragma once

#include <cstdio>
#include <string>

// Capacity of the buffer NextDataLine reads into (at most 119 characters kept).
constexpr int kDataLineCapacity = 120;

// Reads one line into `buffer`: at most capacity - 1 characters are kept and
// the rest of a longer line is dropped; the line end is consumed, not stored.
// At the end of the file the characters read so far (possibly none) form the
// line. Returns `buffer`.
char* ReadLine(char* buffer, int capacity, std::FILE* file);

// Same line-end rules into a string. Lines longer than kMaxTextLineLength are
// cut there (the rest is dropped) so that endless input cannot exhaust memory.
// Returns false when the file was already at its end.
constexpr std::size_t kMaxTextLineLength = 1 << 20;
bool ReadLineString(std::string& text, std::FILE* file);

// True when no further character can be read from `file` (end or error).
bool AtEndOfFile(std::FILE* file);

// Returns the next line that holds something other than white space and whose
// first non-blank character is not one of `commentCharacters` (null or "" :
// only blank lines are skipped); leading white space is kept. At the end of the
// file returns null; the buffer then holds the last line read by this call, or
// is empty when none was read.
char* NextKeywordLine(char* buffer, int capacity, std::FILE* file, const char* commentCharacters);

// The next significant line of a data file: lines of at most 119 characters,
// blank lines and lines starting (after blanks) with "#" skipped. Returns the
// buffer, or null at the end of the file; the buffer then holds the last line
// read by this call, or keeps its previous content when the call read none.
char* NextDataLine(std::FILE* file, char (&buffer)[kDataLineCapacity]);
