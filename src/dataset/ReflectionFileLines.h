// Lines of a reflection file (.fcf, .hkl, .ffo): significant lines of at
// most the format's length, with a tally of the lines that cannot be read as
// what they should hold. A line longer than the format allows is cut there
// and flagged, so that a row whose last columns were cut off is never read
// as a shorter, valid one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

// Reads the text [begin, begin + length) (shorter when a terminator comes
// first) as one number with nothing but blanks around it. An all-blank field
// reads as 0 when blankIsZero (fixed columns, as Fortran reads them). False
// for anything else: letters inside the number, two numbers, junk.
bool ReadWholeNumber(const char* begin, size_t length, double& value, bool blankIsZero);

class ReflectionFileLines {
public:
  ReflectionFileLines(std::FILE* file, int maxLength, const char* commentCharacters);

  // The next significant line, or null at the end of the file.
  char* Next();
  // True when the line last returned was longer than the format allows.
  bool overlong() const { return overlong_; }

  // Counts one damaged line (unreadable numbers, missing columns, overlong).
  void MarkDamaged() { ++damaged_; }
  int damaged() const { return damaged_; }
  // Prints, when any were found, one line with the number of damaged lines.
  void ReportDamaged() const;

private:
  std::FILE* file_;
  int maxLength_;
  const char* commentCharacters_;
  std::vector<char> buffer_;
  bool overlong_ = false;
  int damaged_ = 0;
};
