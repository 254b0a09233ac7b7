#include "run/ProgramDirectory.h"

#include <clocale>
#include <cstdlib>

#include "run/Messages.h"
#include "run/PathOperations.h"

namespace {

std::string programDirectory;

bool ReadsDecimalPoint() { return std::strtod("1.9", nullptr) >= 1.5; }

// The invocation name itself when it names a file, else the first PATH entry
// that holds it; when none does, the last candidate tried.
std::string FindExecutable(const std::string& invocationName) {
  std::string candidate = invocationName;
  if (IsRegularFile(candidate)) return candidate;
  const char* searchPath = std::getenv("PATH");
  const std::string entries = searchPath ? searchPath : "";
  std::size_t start = 0;
  while (start < entries.size()) {
    std::size_t end = entries.find_first_of(":;", start);
    if (end == std::string::npos) end = entries.size();
    if (end > start) {
      candidate = entries.substr(start, end - start);
      if (candidate.back() != '/') candidate.push_back('/');
      candidate += invocationName;
      if (IsRegularFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return candidate;
}

}  // namespace

const std::string& ProgramDirectory() { return programDirectory; }

void CheckDecimalPoint() {
  if (ReadsDecimalPoint()) return;
  // en_US.UTF-8 may not be installed; the "C" locale always is.
  if (std::setlocale(LC_NUMERIC, "en_US.UTF-8") && ReadsDecimalPoint()) return;
  std::setlocale(LC_NUMERIC, "C");
}

bool LocateProgramDirectory(const char* invocationName) {
  BindMessageChannels();
  CheckDecimalPoint();
  std::string directory = FindExecutable(invocationName ? invocationName : "");
  ResolvePath(directory, "");
  DirectoryOf(directory, true);
  programDirectory = directory;
  return true;
}
