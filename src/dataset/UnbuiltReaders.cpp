#include "dataset/UnbuiltReaders.h"

#include "run/Messages.h"

namespace {

bool NotAvailable(const char* format, const std::string& path) {
  PrintError("%s files cannot be read by this build:\n%s\n", format, path.c_str());
  return false;
}

}  // namespace

// Each comes with the reflection-file issue (BayMEM with its own).
bool ReadFcfFile(MEMData&, const std::string& path) { return NotAvailable("CIF reflection (.fcf)", path); }
bool ReadHklFile(MEMData&, const std::string& path) { return NotAvailable(".hkl", path); }
bool ReadFfoFile(MEMData&, const std::string& path) { return NotAvailable(".ffo", path); }
