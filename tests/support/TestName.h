// Names of parameterised test cases, so that a failing case reads as what it
// checks (gtest accepts letters, digits and underscores only).
#pragma once

#include <cctype>
#include <string>

namespace oska_test {

// "si/si.oska" -> "si_si_oska"; "--help" -> "help". Runs of other characters
// become one underscore; none is left at either end.
inline std::string TestNameOf(const std::string& text) {
  std::string name;
  for (const char ch : text) {
    if (std::isalnum(static_cast<unsigned char>(ch)) != 0) {
      name += ch;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "Empty" : name;
}

// A space-group symbol as a name: "P-1" -> "Pm1", "P21/c" -> "P21c".
inline std::string GroupTestName(const std::string& symbol) {
  std::string name;
  for (const char ch : symbol) {
    if (ch == '-')
      name += 'm';
    else if (std::isalnum(static_cast<unsigned char>(ch)) != 0)
      name += ch;
  }
  return name.empty() ? "Empty" : name;
}

}  // namespace oska_test
