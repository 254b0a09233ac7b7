/*
 * Cleans the text after a keyword into a bare path.
 */
#include "settings/PathArgument.h"

#include <cctype>

std::string PathArgument(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '+' || *text == '-' || *text == '=') ++text;
  std::string path = text;
  while (!path.empty() && std::isspace(static_cast<unsigned char>(path.back()))) path.pop_back();
  // For example, '= "my data.hkl"  ' loses the '=', the blanks and then the matching quotes.
  if (path.size() >= 2 && (path.front() == '"' || path.front() == '\'') && path.back() == path.front())
    path = path.substr(1, path.size() - 2);
  return path;
}
