/*
 * Explains why a path named as the data file cannot serve as one. WhyNoDataFile judges the
 * file-type code first, then asks stat whether the path is a regular file. CheckNamedDataFile
 * prints that reason with its source and the path.
 */
#include "settings/DataFileReason.h"

#include <sys/stat.h>

#include "run/FileType.h"
#include "run/Messages.h"

namespace {

const char kKnownExtensions[] = ".mem, .mep, .fos, .fcf, .hkl, .ffo, .BayMEM or .alb";

}  // namespace

std::string WhyNoDataFile(const std::string& path, int type) {
  if (type == kFileTypePreferences || type == kFileTypeCondition)
    return "it is a condition or preferences file itself, not a data file";
  if (type < 0) {
    const std::string known = kKnownExtensions;
    if (ExtensionDot(path) == std::string::npos)
      return "its name has no extension to tell its format (" + known + ")";
    return "its extension names no format the program reads (" + known + ")";
  }
  struct stat status;
  // When stat fails, for example on a missing file, no reason is given here.
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    return S_ISDIR(status.st_mode) ? "it is a folder" : "it is a device or pipe, not a file";
  return "";
}

bool CheckNamedDataFile(const std::string& path, int type, const std::string& source) {
  const std::string reason = WhyNoDataFile(path, type);
  if (reason.empty()) return true;
  PrintError("The data file named in %s cannot be used: %s.\n%s\n", source.c_str(), reason.c_str(), path.c_str());
  return false;
}
