// Path operations on owned strings, used by every part that opens a file
// named by the user or derives one file name from another.
#pragma once

#include <string>

// The current working directory, or an empty text when it cannot be read.
std::string CurrentWorkingDirectory();

// True when the path names an existing regular file (symbolic links
// followed). Readers refuse anything else: a directory reads as an empty
// file, and a device or pipe may never end or never open.
bool IsRegularFile(const std::string& path);

// True when the path starts with "/". Every other name, sub/x.hkl and ~/x.hkl
// included, is relative (the shell expands "~" before the program sees it).
bool IsAbsolutePath(const std::string& path);

// Rewrites `path` to the directory it lies in: an existing directory (or other
// non-regular file) stays, an existing regular file without "/" gives "",
// anything else is cut before its last "/". With `withSlash` a non-empty
// result ends with "/", without it one trailing "/" is removed (the root "/"
// stays "/").
void DirectoryOf(std::string& path, bool withSlash);

// Makes a relative `path` absolute against the directory of `base` (a file or
// a directory; a relative base is first taken against the working directory).
// Leading "." components (and a ".\\") are dropped and each leading ".."
// component climbs one directory; "sub/x" lies in the sub-folder of that
// directory.
void ResolvePath(std::string& path, const std::string& base);

// Makes `path` absolute against the directory of the file `file`, unless it
// starts with "/": every other path, "./x", "../refine/x" and "sub/x"
// included, is taken from that directory, with "." and ".." components
// resolved in the text. A relative `file` is first taken against the
// working directory.
void ResolveAgainstFileDirectory(std::string& path, const std::string& file);

// Rewrites `target` to its path as seen from the directory of the file `from`.
void RelativePath(std::string& target, const std::string& from);

// The text after the last "/" (the whole text when there is none).
std::string FileNameOf(const std::string& path);
