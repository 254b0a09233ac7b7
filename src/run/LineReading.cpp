/*
 * Reads text one character at a time so that "\n", "\r\n" and a lone "\r" all end a line;
 * AtEndOfFile peeks with getc and ungetc, and the keyword and data readers call ReadLine until a
 * line passes IsSignificant.
 */
#include "run/LineReading.h"

#include <cctype>
#include <cstring>

namespace {

// Consumes the "\n" of a "\r\n" pair; any other character stays unread.
void ConsumeLineFeedAfterReturn(std::FILE* file) {
  int next = std::getc(file);
  // After a lone "\r" the following text is left for the next line; EOF is not pushed back.
  if (next != '\n' && next != EOF) std::ungetc(next, file);
}

bool IsSignificant(const char* line, const char* commentCharacters) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(line);
  while (*cursor && std::isspace(*cursor)) ++cursor;
  // An empty or all-whitespace line is never significant, whatever the comment set.
  if (*cursor == '\0') return false;
  return commentCharacters == nullptr || std::strchr(commentCharacters, *cursor) == nullptr;
}

}  // namespace

bool AtEndOfFile(std::FILE* file) {
  int next = std::getc(file);
  if (next == EOF) return true;
  std::ungetc(next, file);
  return false;
}

char* ReadLine(char* buffer, int capacity, std::FILE* file) {
  int stored = 0;
  for (;;) {
    int c = std::getc(file);
    if (c == EOF || c == '\n') break;
    if (c == '\r') {
      ConsumeLineFeedAfterReturn(file);
      break;
    }
    // An overlong line is still read to its end so that the next call starts on a fresh line;
    // capacity 4 on "abcdef\n" stores "abc".
    if (stored < capacity - 1) buffer[stored++] = static_cast<char>(c);
  }
  // With capacity 0 nothing is written, not even the terminator.
  if (capacity > 0) buffer[stored] = '\0';
  return buffer;
}

bool ReadLineString(std::string& text, std::FILE* file) {
  text.clear();
  if (AtEndOfFile(file)) return false;
  for (;;) {
    int c = std::getc(file);
    if (c == EOF || c == '\n') break;
    if (c == '\r') {
      ConsumeLineFeedAfterReturn(file);
      break;
    }
    if (text.size() < kMaxTextLineLength) text.push_back(static_cast<char>(c));
  }
  return true;
}

char* NextKeywordLine(char* buffer, int capacity, std::FILE* file, const char* commentCharacters) {
  if (capacity < 1) return nullptr;
  buffer[0] = '\0';
  while (!AtEndOfFile(file)) {
    ReadLine(buffer, capacity, file);
    if (IsSignificant(buffer, commentCharacters)) return buffer;
  }
  return nullptr;
}

char* NextDataLine(std::FILE* file, char (&buffer)[kDataLineCapacity]) {
  while (!AtEndOfFile(file)) {
    ReadLine(buffer, kDataLineCapacity, file);
    if (IsSignificant(buffer, "#")) return buffer;
  }
  return nullptr;
}
