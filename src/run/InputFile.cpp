/*
 * Opens input files only after stat shows a regular file, so each refusal carries its own reason,
 * which OpenInputFile prints through PrintFailure.
 */
#include "run/InputFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "run/Messages.h"

namespace {

// Null with the reason set when the path is no regular file; the mode is
// that of fopen.
std::FILE* OpenRegularFile(const std::string& path, const char* mode, std::string& reason) {
  struct stat status;
  // An empty path is reported as ENOENT instead of being passed to stat.
  if (path.empty()) {
    reason = std::strerror(ENOENT);
  } else if (stat(path.c_str(), &status) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    reason = std::strerror(EISDIR);
  } else if (!S_ISREG(status.st_mode)) {
    reason = "not a regular file";
  } else {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (file != nullptr) return file;
    // stat can succeed while fopen still fails, for instance without read permission, so errno is
    // read again here.
    reason = std::strerror(errno);
  }
  return nullptr;
}

}  // namespace

std::FILE* OpenInputFile(const std::string& path, const char* mode) {
  std::string reason;
  std::FILE* file = OpenRegularFile(path, mode, reason);
  if (file == nullptr) PrintFailure("Input file could not be opened.\n%s\n  (%s)\n", path.c_str(), reason.c_str());
  return file;
}
