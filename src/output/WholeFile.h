// A result file that is replaced whole or not at all. The content goes to a
// temporary file beside the target; only when every byte has reached the
// disk does a rename put it in the target's place. A full disk, a failed
// write or an end of the process before Commit leaves the earlier file as it
// was, and a pipe or device at the target is replaced rather than opened.
#pragma once

#include <cstdio>
#include <string>

class WholeFile {
public:
  explicit WholeFile(std::string target);
  // Removes a temporary file that was not committed.
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Creates the temporary file; false, after "Failed to write TARGET" and
  // the reason, when it cannot be created.
  bool Open();
  // The temporary file's stream while it is open.
  std::FILE* Stream() const { return stream_; }
  // Flushes, syncs and closes the temporary file and renames it over the
  // target. False, after "Failed to write TARGET" and the reason, when any
  // step fails; the temporary file is then removed and the target stays as
  // it was.
  bool Commit();

  const std::string& Target() const { return target_; }
  const std::string& TemporaryPath() const { return temporary_; }

private:
  bool Fail(int error);
  void Discard();

  std::string target_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
};

// The temporary name of a target: ".NAME.tmp" in the target's folder. One
// name per target, so that the next write removes what a killed process
// left there.
std::string WholeFileTemporaryPath(const std::string& target);
