/*
 * Implements the shared test helpers. Scratch directories come from mkdtemp and are removed by
 * shelling out to rm. RunOska runs the built executable synchronously through std::system, sending
 * standard input and combined output through files in its own TempDir. StartShellCommand and
 * WaitForExit instead fork a child in its own process group and poll it, so a run that hangs can
 * be killed together with everything it started.
 */
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/SpaceGroupLoader.h"
#include "run/ProgramDirectory.h"

namespace oska_test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR is used only when it is set and non-empty; mkdtemp rewrites the six X's in place, so
  // the pattern must be a mutable buffer.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/oska_test_XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Removal goes through the shell, and a failure is only reported, since a destructor must not
  // throw.
  std::string command = "rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << text;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty string, the same as an empty file.
  if (!in) return std::string();
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool FileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    std::string field;
    while (std::getline(row, field, ',')) fields.push_back(field);
    // getline drops a final empty field, so "a,b," would give only a and b; this restores the
    // empty third field. An empty line gives a row with no fields.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

ProgramResult RunOska(const std::string& argument, const std::string& workingDirectory, const std::string& input) {
  TempDir scratch;
  const std::string inputPath = scratch.File("stdin.txt");
  const std::string outputPath = scratch.File("stdout.txt");
  WriteTextFile(inputPath, input);
  std::string command = "cd '" + workingDirectory + "' && '" + std::string(OSKA_BINARY) + "'";
  if (!argument.empty()) command += " '" + argument + "'";
  command += " < '" + inputPath + "' > '" + outputPath + "' 2>&1";
  ProgramResult result;
  // The status is -1 when the shell could not be started. A program ended by a signal leaves
  // exitStatus at -1, but its output is still read.
  int status = std::system(command.c_str());
  if (status != -1 && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.output = ReadTextFile(outputPath);
  return result;
}

int StartShellCommand(const std::string& command, const std::string& workingDirectory) {
  const pid_t child = fork();
  if (child == 0) {
    // A fresh process group lets WaitForExit kill bash and all its descendants with one signal to
    // -child.
    setpgid(0, 0);
    if (chdir(workingDirectory.c_str()) != 0) _exit(127);
    execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return static_cast<int>(child);
}

int WaitForExit(int child, double seconds) {
  constexpr int kPollMicroseconds = 20000;
  // Polls every 20 ms, so seconds = 1 allows about 51 checks before the kill.
  for (double waited = 0.0; waited <= seconds; waited += kPollMicroseconds / 1e6) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (done < 0) return -1;
    usleep(kPollMicroseconds);
  }
  kill(-child, SIGKILL);
  // The blocking waitpid reaps the killed child so it does not linger as a zombie.
  waitpid(child, nullptr, 0);
  return -1;
}

std::string QuotedOskaBinary() { return "'" + std::string(OSKA_BINARY) + "'"; }

bool LoadTablesBesideTheProgram() {
  // The static is initialised once, so later calls return the first result without loading again.
  static const bool loaded = [] {
    LocateProgramDirectory(OSKA_BINARY);
    return LoadSpaceGroupTables();
  }();
  return loaded;
}

std::vector<std::string> ReadmeConditionKeywords() {
  std::vector<std::string> keywords;
  const std::string readme = ReadTextFile(std::string(OSKA_SOURCE_DIR) + "/README.md");
  const size_t start = readme.find("\n## Condition file");
  if (start == std::string::npos) return keywords;
  // The section ends at the next "## " heading; when none follows, npos minus start reaches past
  // the end, so substr takes the rest of the text.
  const std::string section = readme.substr(start, readme.find("\n## ", start + 1) - start);
  const std::string rowStart = "\n| `";
  for (size_t at = section.find(rowStart); at != std::string::npos; at = section.find(rowStart, at + 1)) {
    const size_t first = at + rowStart.size(), end = section.find('`', first);
    if (end == std::string::npos) break;
    // Only first cells closed by "` |" count, so a row whose first cell continues after the
    // backquote is skipped.
    if (section.compare(end, 3, "` |") == 0) keywords.push_back(section.substr(first, end - first));
  }
  return keywords;
}

}  // namespace oska_test
