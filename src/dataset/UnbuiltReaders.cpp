/*
 * Every call prints, with the path, that the format cannot be read, and returns false, leaving the
 * data set untouched.
 */
#include "dataset/UnbuiltReaders.h"

#include "run/Messages.h"

namespace {

bool NotAvailable(const char* format, const std::string& path) {
  PrintError("%s files cannot be read by this build:\n%s\n", format, path.c_str());
  return false;
}

}  // namespace

// Comes with its own issue.
bool ReadBayMEMFile(MEMData&, const std::string& path) { return NotAvailable("BayMEM", path); }
