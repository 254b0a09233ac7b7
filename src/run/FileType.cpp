/*
 * Maps a path's extension to a file-type code by substring search over an ordered table, and
 * recognises the density-grid extension by exact match; both use ExtensionDot and a 128-character
 * cut.
 */
#include "run/FileType.h"

#include "run/TextUtilities.h"

namespace {

constexpr std::size_t kMaxExtensionLength = 128;

struct ExtensionCode {
  const char* text;
  int code;
};

// "baymem" must be tested before "mem".
constexpr ExtensionCode kExtensionCodes[] = {
    {"oska", kFileTypeCondition}, {"prf", kFileTypePreferences}, {"alb", kFileTypeAlbJob},
    {"baymem", kFileTypeBayMem},  {"mem", kFileTypeMem},         {"fos", kFileTypeFos},
    {"fcf", kFileTypeFcf},        {"mep", kFileTypeMep},         {"ffo", kFileTypeFfo},
    {"hkl", kFileTypeHkl},
};

}  // namespace

std::size_t ExtensionDot(const std::string& path) {
  const std::size_t dot = path.rfind('.'), slash = path.rfind('/');
  // For "/data.v1/run" the last "." comes before the last "/", so the result is npos.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : std::string::npos;
}

int DetectFileType(const std::string& path) {
  const std::size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) return kFileTypeUnsupported;
  std::string extension = path.substr(dot + 1, kMaxExtensionLength);
  LowerCase(extension);
  for (const ExtensionCode& entry : kExtensionCodes)
    if (extension.find(entry.text) != std::string::npos) return entry.code;
  return kFileTypeUnsupported;
}

bool IsDensityGridFile(const std::string& path) {
  const std::size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) return false;
  std::string extension = path.substr(dot + 1, kMaxExtensionLength);
  LowerCase(extension);
  return extension == "pgrid";
}
