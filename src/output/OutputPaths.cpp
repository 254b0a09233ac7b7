/*
 * Derives output file names from another path by swapping its extension.
 */
#include "output/OutputPaths.h"

std::string PathStem(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory, so data.v/sample stays whole.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return hasExtension ? path.substr(0, dot) : path;
}

std::string PriorDensityPath(const std::string& pgridPath) { return PathStem(pgridPath) + "_prior.pgrid"; }

std::string SuperflipInputPath(const std::string& dataPath) { return PathStem(dataPath) + ".input"; }
