/*
 * Joins directory and name; an empty directory gives the bare name.
 */
#include "chemistry/DataFilePath.h"

std::string DataFilePath(const std::string& directory, const char* name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}
