// A 64-bit fingerprint (FNV-1a) of everything an analysis starts from: the
// engine's inputs, the settings and the species. Two inputs that read to the
// same values would run the same analysis, so the fuzz targets analyse each
// fingerprint once and spend the time on new values instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dataset/MEMData.h"

namespace oska_fuzz {

class InputFingerprint {
public:
  void AddBytes(const void* bytes, std::size_t size);
  template <class T>
  void Add(const T& value) {
    AddBytes(&value, sizeof value);
  }
  template <class T>
  void Add(const std::vector<T>& values) {
    Add(values.size());
    if (!values.empty()) AddBytes(values.data(), values.size() * sizeof(T));
  }
  void Add(const std::string& text);
  void Add(const MEMSettings& settings);
  void Add(const EngineInputs& inputs);
  void Add(const ReflectionSet& reflections);
  // Species and their counts (the prior model is built from them).
  void AddSpecies(const MEMData& data);

  std::uint64_t Value() const { return value_; }

private:
  std::uint64_t value_ = 14695981039346656037ULL;
};

}  // namespace oska_fuzz
