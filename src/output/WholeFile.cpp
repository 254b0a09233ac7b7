#include "output/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "run/Messages.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as fopen does

// The folder of the target (with its trailing "/") or "" for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string WholeFileTemporaryPath(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return FolderOf(target) + "." + name + ".tmp";
}

WholeFile::WholeFile(std::string target) : target_(std::move(target)) {}

WholeFile::~WholeFile() { Discard(); }

bool WholeFile::Open() {
  Discard();
  temporary_ = WholeFileTemporaryPath(target_);
  int fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
  if (fd < 0 && errno == EEXIST) {
    // Left by an earlier run that was killed while it wrote.
    unlink(temporary_.c_str());
    fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
  }
  if (fd < 0) {
    const int error = errno;
    temporary_.clear();
    return Fail(error);
  }
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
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
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail(errno);
  // The folder is not synced: until it is, a crash may show the earlier
  // file, which is as whole as the new one.
  temporary_.clear();
  return true;
}

bool WholeFile::Fail(int error) {
  Discard();
  PrintFailure("Failed to write %s\n  (%s)\n", target_.c_str(), std::strerror(error));
  return false;
}

void WholeFile::Discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}
