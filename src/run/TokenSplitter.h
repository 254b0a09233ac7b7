// Splits a text in place into tokens separated by any of a set of delimiter
// characters. A token that begins with an apostrophe or a double quote runs to
// the next same quote (both quotes excluded), so quoted tokens may hold
// delimiters. The character that ends a token is overwritten by a terminator
// and put back when the next token is requested.
#pragma once

class TokenSplitter {
public:
  // Starts splitting `text` (modified while splitting) at `delimiters`.
  void Start(char* text, const char* delimiters);
  // The next token, or null when the text is used up.
  char* Next();

private:
  void RestoreCut();

  char* cursor_ = nullptr;
  const char* delimiters_ = "";
  char* cut_ = nullptr;
  char savedCharacter_ = '\0';
};
