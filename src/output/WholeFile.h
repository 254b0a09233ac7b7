// A result file that is replaced whole or not at all. The content goes to a
// temporary file beside the target, named by mkstemp (so that two runs
// writing one target never share it); only when every byte has reached the
// disk does a rename put it in the target's place. A full disk, a failed
// write or an end of the process before Commit leaves the earlier file as it
// was; a pipe, device or symbolic link at the target is replaced, never
// opened or followed.
//
// While a WholeFileSet is open on the thread, Commit only finishes the
// temporary file; the set renames all of its files at the end, or none when
// one of them failed, so that a result set is never a mix of two runs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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
  // target (or hands it to the open set). False, after "Failed to write
  // TARGET" and the reason, when any step fails; the temporary file is then
  // removed and the target stays as it was.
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

// The files of one result set, replaced together. Opening a set makes it
// the thread's current one (sets do not nest: an inner set joins the outer).
class WholeFileSet {
public:
  WholeFileSet();
  // Removes the temporary files of a set that was not replaced.
  ~WholeFileSet();
  WholeFileSet(const WholeFileSet&) = delete;
  WholeFileSet& operator=(const WholeFileSet&) = delete;

  // Renames every finished file over its target when none of the set
  // failed. After a failure, when an earlier file stands at any target of
  // the set, removes them all and prints that the earlier files were kept;
  // with no earlier file the finished ones are put in place (there is no
  // set to mix them with). Returns the number of files that failed on
  // their own (a file kept back is not counted).
  int Replace();
  // Files that failed so far.
  int Failures() const { return failures_; }

private:
  friend class WholeFile;
  struct Finished {
    std::string temporary, target;
  };
  bool Joined() const { return outer_ != nullptr; }

  WholeFileSet* outer_ = nullptr;
  std::vector<Finished> finished_;
  std::vector<std::string> failedTargets_;
  int failures_ = 0;
};

// The mkstemp template of a target's temporary file: ".NAME.XXXXXX" in the
// target's folder, NAME shortened so that the whole name stays within
// `nameMax` bytes (the longest name the folder's file system takes).
std::string WholeFileTemporaryTemplate(const std::string& target, size_t nameMax);
