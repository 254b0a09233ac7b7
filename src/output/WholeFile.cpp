#include "output/WholeFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "run/Messages.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as fopen does
constexpr char kTemplateEnd[] = ".XXXXXX";
constexpr size_t kTemplateEndLength = sizeof(kTemplateEnd) - 1;
// When the file system does not say: the common limit (ext4, xfs, btrfs).
constexpr size_t kDefaultNameMax = 255;

thread_local WholeFileSet* currentSet = nullptr;

// The folder of the target (with its trailing "/") or "" for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

size_t NameMaxOf(const std::string& folder) {
  const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : kDefaultNameMax;
}

// The mode fopen would give a new file: mkstemp's own is 0600.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return kNewFileMode & ~mask;
  }();
  return mode;
}

// A file (or link) stands at the path; a folder is no earlier result.
bool EarlierFileAt(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

void PrintWriteFailure(const std::string& target, int error) {
  PrintFailure("Failed to write %s\n  (%s)\n", target.c_str(), std::strerror(error));
}

}  // namespace

std::string WholeFileTemporaryTemplate(const std::string& target, size_t nameMax) {
  const size_t slash = target.rfind('/');
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const size_t room = nameMax > kTemplateEndLength + 1 ? nameMax - kTemplateEndLength - 1 : 0;
  if (name.size() > room) name.resize(room);
  return FolderOf(target) + "." + name + kTemplateEnd;
}

WholeFile::WholeFile(std::string target) : target_(std::move(target)) {}

WholeFile::~WholeFile() { Discard(); }

bool WholeFile::Open() {
  Discard();
  const std::string folder = FolderOf(target_);
  std::string name = WholeFileTemporaryTemplate(target_, NameMaxOf(folder));
  const int fd = mkostemp(&name[0], O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  temporary_ = name;
  if (fchmod(fd, NewFileMode()) != 0 || (stream_ = fdopen(fd, "wb")) == nullptr) {
    const int error = errno;
    close(fd);
    return Fail(error);
  }
  return true;
}

bool WholeFile::Commit() {
  if (stream_ == nullptr) return Fail(EBADF);
  // errno still holds the reason of a write that failed earlier.
  bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  int error = errno;
  if (written && fsync(fileno(stream_)) != 0) {
    written = false;
    error = errno;
  }
  errno = 0;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (written && !closed) error = errno;
  if (!written || !closed) return Fail(error != 0 ? error : EIO);
  if (currentSet != nullptr) {
    currentSet->finished_.push_back({temporary_, target_});
    temporary_.clear();
    return true;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail(errno);
  // The folder is not synced: until it is, a crash may show the earlier
  // file, which is as whole as the new one.
  temporary_.clear();
  return true;
}

bool WholeFile::Fail(int error) {
  Discard();
  if (currentSet != nullptr) {
    ++currentSet->failures_;
    currentSet->failedTargets_.push_back(target_);
  }
  PrintWriteFailure(target_, error);
  return false;
}

void WholeFile::Discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

WholeFileSet::WholeFileSet() {
  if (currentSet != nullptr) {
    outer_ = currentSet;
    failures_ = currentSet->failures_;  // where this set's share begins
  } else {
    currentSet = this;
  }
}

WholeFileSet::~WholeFileSet() {
  if (Joined()) return;
  for (const Finished& f : finished_) unlink(f.temporary.c_str());
  currentSet = nullptr;
}

int WholeFileSet::Replace() {
  if (Joined()) return outer_->failures_ - failures_;
  currentSet = nullptr;
  // A folder at a target cannot be replaced by a file: known before any
  // rename, the set is kept whole.
  bool earlier = false;
  for (const Finished& f : finished_) {
    struct stat status;
    if (lstat(f.target.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      PrintWriteFailure(f.target, EISDIR);
      ++failures_;
    }
    earlier = earlier || EarlierFileAt(f.target);
  }
  for (const std::string& target : failedTargets_) earlier = earlier || EarlierFileAt(target);
  // With an earlier set a failure keeps all of it: a mix of two runs would
  // pass for one. Without one, the files that could be written are the
  // only results there are.
  if (failures_ > 0 && earlier) {
    if (!finished_.empty())
      PrintFailure("The earlier result files were kept: none of the %zu that could be written replaced them.\n",
                   finished_.size());
    for (const Finished& f : finished_) unlink(f.temporary.c_str());
    finished_.clear();
    return failures_;
  }
  for (const Finished& f : finished_) {
    struct stat status;
    const bool folder = lstat(f.target.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (folder || std::rename(f.temporary.c_str(), f.target.c_str()) != 0) {
      if (!folder) {
        PrintWriteFailure(f.target, errno);
        ++failures_;
      }
      unlink(f.temporary.c_str());
    }
  }
  finished_.clear();
  return failures_;
}
