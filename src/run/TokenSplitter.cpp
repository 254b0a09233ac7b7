/*
 * Walks a mutable text with a cursor, ending one token at a time with a terminator. The
 * overwritten character is kept in cut_ and savedCharacter_ so that the next call to Next puts it
 * back first. Start must come before Next.
 */
#include "run/TokenSplitter.h"

#include <cstring>

void TokenSplitter::Start(char* text, const char* delimiters) {
  cursor_ = text;
  delimiters_ = delimiters ? delimiters : "";
  cut_ = nullptr;
  savedCharacter_ = '\0';
}

void TokenSplitter::RestoreCut() {
  if (cut_) *cut_ = savedCharacter_;
  cut_ = nullptr;
}

char* TokenSplitter::Next() {
  RestoreCut();
  if (!cursor_) return nullptr;
  cursor_ += std::strspn(cursor_, delimiters_);
  if (*cursor_ == '\0') {
    cursor_ = nullptr;
    return nullptr;
  }
  char* token = cursor_;
  char* end = nullptr;
  if (*cursor_ == '\'' || *cursor_ == '"') {
    token = cursor_ + 1;
    // An unmatched quote leaves end null, so the token runs to the end of the text without its
    // opening quote.
    end = std::strchr(token, *cursor_);
  } else {
    end = cursor_ + std::strcspn(cursor_, delimiters_);
  }
  if (end && *end != '\0') {
    cut_ = end;
    savedCharacter_ = *end;
    *end = '\0';
    cursor_ = end + 1;
  } else {
    cursor_ = token + std::strlen(token);  // token runs to the end of the text
  }
  return token;
}
