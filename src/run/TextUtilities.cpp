/*
 * Case conversion, reading of numbers that may carry a standard uncertainty, and printf-style
 * formatting into a std::string. Both number readers rest on ReadFiniteFloat, so a non-finite
 * value never reaches the caller. The case helpers pass each character through unsigned char,
 * because std::tolower is undefined for negative values other than EOF.
 */
#include "run/TextUtilities.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

void LowerCase(char* text) {
  for (; *text; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

void LowerCase(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

namespace {

constexpr std::size_t kMaxValueWordLength = 39;

// Reads one finite float from the start of `text`; `end` receives where it stopped.
bool ReadFiniteFloat(const char* text, float& value, const char** end) {
  char* stop = nullptr;
  float read = std::strtof(text, &stop);
  // strtof accepts "inf" and "nan" and gives HUGE_VALF on overflow; all of these fail here, as
  // does text that does not start with a number.
  if (stop == text || !std::isfinite(read)) return false;
  value = read;
  if (end) *end = stop;
  return true;
}

}  // namespace

bool ParseValueEsd(const char* text, float& value, float& uncertainty) {
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  std::string word;
  // Characters past the 39th are dropped, so the word ends there.
  while (*text && !std::isspace(static_cast<unsigned char>(*text)) && word.size() < kMaxValueWordLength)
    word.push_back(*text++);

  // For "1/3" strtof stops the numerator at the slash and reads 3 after it; anything after the
  // denominator is ignored.
  const std::size_t slash = word.find('/');
  if (slash != std::string::npos) {
    float numerator = 0.0f;
    float denominator = 0.0f;
    if (!ReadFiniteFloat(word.c_str(), numerator, nullptr) ||
        !ReadFiniteFloat(word.c_str() + slash + 1, denominator, nullptr) || denominator == 0.0f)
      return false;
    const float quotient = numerator / denominator;
    if (!std::isfinite(quotient)) return false;  // 3e38/0.1 overflows
    value = quotient;
    uncertainty = 0.0f;
    return true;
  }

  float read = 0.0f;
  const char* stop = nullptr;
  if (!ReadFiniteFloat(word.c_str(), read, &stop)) return false;
  float esd = 0.0f;
  // For "1.234(5)" the number stops at offset 5 with the point at 1, so there are three decimals
  // and esd = 5 / 10^3 = 0.005. With no point, as in "12(3)", esd stays 3. An unreadable bracket
  // leaves esd at 0.
  if (*stop == '(' && ReadFiniteFloat(stop + 1, esd, nullptr)) {
    // The uncertainty digits count in units of the value's last decimal place.
    const std::size_t point = word.find('.');
    const std::size_t open = static_cast<std::size_t>(stop - word.c_str());
    int decimals = 0;
    if (point != std::string::npos && point < open)
      for (std::size_t i = point + 1; i < open && std::isdigit(static_cast<unsigned char>(word[i])); ++i)
        ++decimals;
    esd /= std::pow(10.0f, static_cast<float>(decimals));
  }
  value = read;
  uncertainty = esd;
  return true;
}

int ReadValuesWithEsd(const char* text, float* values, int count) {
  int read = 0;
  while (read < count) {
    float value = 0.0f;
    const char* stop = nullptr;
    if (!ReadFiniteFloat(text, value, &stop)) break;
    values[read++] = value;
    text = stop;
    // "(2)" right after the number is its uncertainty; a bracket left open ends the reading.
    if (*text == '(') {
      const char* close = std::strchr(text, ')');
      if (close == nullptr) break;
      text = close + 1;
    }
  }
  return read;
}

void FormatText(std::string& text, const char* format, ...) {
  std::vector<char> buffer(1024);
  for (;;) {
    va_list arguments;
    va_start(arguments, format);
    int needed = std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    va_end(arguments);
    if (needed < 0) {  // encoding error: keep what could be formatted
      buffer[0] = '\0';
      break;
    }
    // vsnprintf returns the length without the terminator, so the text fits only when needed <
    // size. Otherwise the buffer grows to twice its size or needed + 1, whichever is larger. The
    // arguments are then restarted with va_start, because a used va_list cannot be read again.
    if (static_cast<std::size_t>(needed) < buffer.size()) break;
    buffer.resize(buffer.size() * 2 > static_cast<std::size_t>(needed) ? buffer.size() * 2
                                                                       : static_cast<std::size_t>(needed) + 1);
  }
  text.assign(buffer.data());
}
