// Hand-built reflection lists for the tests of the list of structure factors
// and of the side files: every value chosen so the printed rows are known.
#pragma once

#include <cstdio>
#include <string>

#include "engine/ReflectionSet.h"

namespace output_test {

struct ListedReflection {
  int h, k, l;
  int equivalents;  // listed equivalents; the multiplicity doubles with `friedel`
  bool friedel;
  double invD, obsA, obsB, invSigma;
  double calcA, calcB, weight, dSdFR, dSdFI;
};

// Appends the reflection and its calculated and derivative values (the work
// arrays must have been prepared with the final counts).
void AddReflection(ReflectionSet& set, const ListedReflection& r);
void SetWorkValues(ReflectionSet& set, int j, const ListedReflection& r);

// Builds a set from blocks of reflections; groups as (size, value, calc, 1/sigma).
struct ListedGroup {
  int size;
  double value, calc, invSigma;
};
ReflectionSet MakeSet(const std::vector<ListedReflection>& forbidden, const std::vector<ListedReflection>& isolated,
                      const std::vector<ListedGroup>& groups, const std::vector<ListedReflection>& members,
                      const std::vector<ListedReflection>& unobserved);

// Everything written to a temporary FILE by `write`.
template <class F>
std::string CaptureFile(F write) {
  std::FILE* file = std::tmpfile();
  write(file);
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

}  // namespace output_test
