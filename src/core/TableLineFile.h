// A data table of the program's directory read line by line, each line cut
// at Capacity - 1 characters.
#pragma once

#include <cstdio>
#include <string>

#include "run/LineReading.h"

template <int Capacity>
class TableLineFile {
public:
  explicit TableLineFile(const std::string& path) : file_(std::fopen(path.c_str(), "r")) {}
  ~TableLineFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  TableLineFile(const TableLineFile&) = delete;
  TableLineFile& operator=(const TableLineFile&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  // Reads the next line; false (and an empty line) when the file had ended.
  bool Next() {
    if (AtEndOfFile(file_)) {
      line_[0] = '\0';
      return false;
    }
    ReadLine(line_, Capacity, file_);
    return true;
  }
  char* line() { return line_; }
  const char* line() const { return line_; }

private:
  std::FILE* file_;
  char line_[Capacity] = {};
};
