// Operator text read once per distinct text: the magnetic table repeats a few
// hundred operator and coordinate texts tens of thousands of times.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/Matrix4D.h"

class OperatorTextCache {
public:
  // Texts are read as ParseOperator does with these names and rows, case
  // ignored.
  OperatorTextCache(const std::vector<std::string>& names, int rows) : names_(names), rows_(rows) {}

  // ParseOperator's matrix and result for `text`, from the cache when the
  // same text was read before.
  bool Parse(const char* text, Matrix4D& op);

private:
  struct Reading {
    Matrix4D op;
    bool readable = false;
  };
  std::vector<std::string> names_;
  int rows_;
  std::unordered_map<std::string, Reading> readings_;
  std::string key_;  // reused, so that a lookup allocates nothing
};
