// Small helpers shared by the test executables: scratch directories, text
// files and running the oska executable as a user would.
#pragma once

#include <string>
#include <vector>

namespace oska_test {

// A fresh directory under the system temp area, removed with its contents
// when the object goes out of scope.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

private:
  std::string path_;
};

void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
bool FileExists(const std::string& path);
// The rows of a CSV text split at commas (no quoting), a trailing comma
// giving an empty last field.
std::vector<std::vector<std::string>> CsvRows(const std::string& text);

// The first cells of the keyword table of README.md's section "Condition
// file" (rows "| `keyword` |", the text between the backquotes), in order;
// empty when the section is missing.
std::vector<std::string> ReadmeConditionKeywords();

struct ProgramResult {
  int exitStatus = -1;  // -1 when the program did not exit normally
  std::string output;   // standard output and standard error together
};

// Runs the built oska executable with one argument (none when empty) in the
// given working directory, feeding `input` on standard input.
ProgramResult RunOska(const std::string& argument, const std::string& workingDirectory,
                      const std::string& input = "\n");

// Starts `command` with bash in `workingDirectory` as a child process of
// its own process group; returns its process id (-1 when it cannot start).
int StartShellCommand(const std::string& command, const std::string& workingDirectory);
// Waits at most `seconds` for the child: its exit status, 128 + N when a
// signal N ended it, or -1 after the time (the child's group is then killed).
int WaitForExit(int child, double seconds);
// The quoted path of the built executable, for shell commands.
std::string QuotedOskaBinary();

// Points the program at the data tables beside the built executable and
// loads the space-group tables, once per test program.
bool LoadTablesBesideTheProgram();

}  // namespace oska_test
