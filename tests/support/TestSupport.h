// Small helpers shared by the test executables: scratch directories, text
// files and running the oska executable as a user would.
#pragma once

#include <string>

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

struct ProgramResult {
  int exitStatus = -1;  // -1 when the program did not exit normally
  std::string output;   // standard output and standard error together
};

// Runs the built oska executable with one argument (none when empty) in the
// given working directory, feeding `input` on standard input.
ProgramResult RunOska(const std::string& argument, const std::string& workingDirectory,
                      const std::string& input = "\n");

// Points the program at the data tables beside the built executable and
// loads the space-group tables, once per test program.
bool LoadTablesBesideTheProgram();

}  // namespace oska_test
