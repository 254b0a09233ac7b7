/*
 * Wraps strtol, strtod and strtof so that each read commits value and cursor only after the range
 * or finiteness check; the multi-value readers chain these single reads and stop at the first
 * failure.
 */
#include "run/NumberParsing.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

bool ReadInt(const char*& cursor, int& value) {
  char* stop = nullptr;
  errno = 0;
  long read = std::strtol(cursor, &stop, 10);
  // A long may be wider than int, so 3000000000 can pass the ERANGE test yet is refused here;
  // errno is cleared first because strtol only sets it.
  if (stop == cursor || errno == ERANGE || read < INT_MIN || read > INT_MAX) return false;
  value = static_cast<int>(read);
  cursor = stop;
  return true;
}

bool ReadDouble(const char*& cursor, double& value) {
  char* stop = nullptr;
  double read = std::strtod(cursor, &stop);
  if (stop == cursor || !std::isfinite(read)) return false;
  value = read;
  cursor = stop;
  return true;
}

bool ReadFloat(const char*& cursor, float& value) {
  char* stop = nullptr;
  float read = std::strtof(cursor, &stop);
  if (stop == cursor || !std::isfinite(read)) return false;
  value = read;
  cursor = stop;
  return true;
}

int ReadDoubles(const char*& cursor, double* values, int count) {
  int read = 0;
  while (read < count && ReadDouble(cursor, values[read])) ++read;
  return read;
}

int ReadFloats(const char*& cursor, float* values, int count) {
  int read = 0;
  while (read < count && ReadFloat(cursor, values[read])) ++read;
  return read;
}
