/*
 * Manipulates path strings, touching the file system only through stat and getcwd. ResolvePath
 * handles just a leading run of "." and ".." components and appends the rest as written, while
 * ResolveAgainstFileDirectory splits everything into components and rebuilds an absolute path.
 * DirectoryOf decides from what exists on disk whether a path already is a directory.
 */
#include "run/PathOperations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

enum class PathKind { Missing, RegularFile, Other };

PathKind KindOf(const std::string& path) {
  struct stat status;
  // Any stat failure, a dangling link included, counts as missing.
  if (path.empty() || stat(path.c_str(), &status) != 0) return PathKind::Missing;
  return S_ISREG(status.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

// Cuts the path before its last "/"; the root keeps its "/".
void CutBeforeLastSlash(std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  // Cutting "/usr" at position 0 would leave "", so the root keeps its slash: "/usr" becomes "/",
  // "a/b" becomes "a", and "name" stays.
  path.erase(slash == 0 ? 1 : slash);
}

// Drops the leading "." and ".." components of `path` ("./", "../../"),
// climbing one directory of `directory` for each "..".
void TakeLeadingDotComponents(std::string& path, std::string& directory) {
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    if (component == "..") {
      CutBeforeLastSlash(directory);
    } else if (component != "." && !component.empty()) {
      break;
    }
    // std::min keeps start within the text when the last component has no trailing "/".
    start = std::min(end + 1, path.size());
  }
  // For "../../x/y" with directory "/a/b/c" this leaves path "x/y" and directory "/a".
  path.erase(0, start);
}

std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  // The <= also takes the component after the last "/"; empty components from "//" or a leading
  // "/" are skipped.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

}  // namespace

std::string CurrentWorkingDirectory() {
  std::vector<char> buffer(2048);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
    // getcwd reports ERANGE when the buffer is too small; the buffer doubles from 2048 until a try
    // with more than 1 MiB also fails.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

bool IsRegularFile(const std::string& path) { return KindOf(path) == PathKind::RegularFile; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

void DirectoryOf(std::string& path, bool withSlash) {
  const PathKind kind = KindOf(path);
  // A bare existing file name such as "x.hkl" lies in the working directory, shown as an empty
  // text.
  if (kind == PathKind::RegularFile && path.find('/') == std::string::npos) {
    path.clear();
  } else if (kind != PathKind::Other) {
    CutBeforeLastSlash(path);
  }
  if (path.empty()) return;
  if (withSlash) {
    if (path.back() != '/') path.push_back('/');
  } else if (path.back() == '/' && path.size() > 1) {
    path.pop_back();
  }
}

void ResolvePath(std::string& path, const std::string& base) {
  if (IsAbsolutePath(path)) return;
  std::string directory = base;
  if (!IsAbsolutePath(directory)) {
    const std::string workingDirectory = CurrentWorkingDirectory();
    // If the working directory cannot be read, the base stays relative.
    if (IsAbsolutePath(workingDirectory)) ResolvePath(directory, workingDirectory);
  }
  DirectoryOf(directory, false);
  // Names written on Windows may start with ".\".
  if (path.compare(0, 2, ".\\") == 0) path.erase(0, 2);
  TakeLeadingDotComponents(path, directory);
  if (!directory.empty() && directory.back() != '/') directory.push_back('/');
  path = directory + path;
}

void ResolveAgainstFileDirectory(std::string& path, const std::string& file) {
  if (!path.empty() && path[0] == '/') return;
  std::string directory = file;
  // With working directory /home/u, file "run/a.prf" and path "../b.hkl", the parts home, u and
  // run lose run and gain b.hkl, giving /home/u/b.hkl.
  if (directory.empty() || directory[0] != '/') directory = CurrentWorkingDirectory() + "/" + directory;
  CutBeforeLastSlash(directory);
  std::vector<std::string> parts = SplitComponents(directory);
  for (const std::string& part : SplitComponents(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." above the root is dropped, so "../x" from a file in "/" gives "/x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string resolved;
  for (const std::string& part : parts) resolved += "/" + part;
  path = resolved.empty() ? "/" : resolved;
}

void RelativePath(std::string& target, const std::string& from) {
  std::string directory = from;
  DirectoryOf(directory, false);
  const std::vector<std::string> targetParts = SplitComponents(target);
  const std::vector<std::string> directoryParts = SplitComponents(directory);
  std::size_t common = 0;
  while (common < targetParts.size() && common < directoryParts.size() &&
         targetParts[common] == directoryParts[common])
    ++common;
  std::string relative;
  // Each directory component not shared adds one "../": target "/a/x/f" seen from the file
  // "/a/b/c/file" gives "../../x/f".
  for (std::size_t i = common; i < directoryParts.size(); ++i) relative += "../";
  for (std::size_t i = common; i < targetParts.size(); ++i) {
    relative += targetParts[i];
    if (i + 1 < targetParts.size()) relative += '/';
  }
  target = relative;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
