/*
 * Checks the text helpers of the run code against small tables of inputs and expected results: how
 * TokenSplitter splits text, how ParseValueEsd reads a number with an optional bracketed
 * uncertainty or a fraction, how FormatText fills a std::string printf-style, and how LowerCase
 * works on strings and char arrays.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/TextUtilities.h"
#include "run/TokenSplitter.h"

namespace {

// The text is taken by value because Start gets a writable char pointer into it, so each call
// splits its own copy; tokens are collected until Next returns null.
std::vector<std::string> Split(std::string text, const char* delimiters) {
  TokenSplitter splitter;
  splitter.Start(&text[0], delimiters);
  std::vector<std::string> tokens;
  while (const char* token = splitter.Next()) tokens.push_back(token);
  return tokens;
}

}  // namespace

TEST(TokenSplitter, DelimitersAndQuotes) {
  using Tokens = std::vector<std::string>;
  struct Case {
    std::string text;
    const char* delimiters;
    Tokens expected;
  };
  // Quotes group delimiters into one token and are themselves dropped, an unclosed quote runs to
  // the end, runs of delimiters give no empty tokens, and an empty delimiter set leaves the whole
  // text as one token.
  const Case cases[] = {
      {"a,'b,c',d", ",", Tokens{"a", "b,c", "d"}},
      {"  1 2\t3  ", " \t", Tokens{"1", "2", "3"}},
      {"x \"two words\" y", " ", Tokens{"x", "two words", "y"}},
      {"'unclosed quote", " ", Tokens{"unclosed quote"}},
      {",,,", ",", Tokens{}},
      {"", ",", Tokens{}},
      {"whole", "", Tokens{"whole"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.text, c.delimiters), c.expected) << c.text;
}

TEST(TokenSplitter, RestoresTheTextTokenByToken) {
  std::string text = "h k l";
  TokenSplitter splitter;
  splitter.Start(&text[0], " ");
  while (splitter.Next()) {
  }
  // Building the std::string from c_str() stops at the first zero byte, so this fails if any
  // terminator written while splitting was left in place.
  EXPECT_EQ(std::string(text.c_str()), "h k l");
}

TEST(ParseValueEsd, Forms) {
  struct Case {
    const char* text;
    float value;
    float uncertainty;
  };
  // The bracketed digits count in the last decimal place of the value: "1.234(5)" has three
  // decimals, so 5 becomes 0.005, and "12(3)" has none, so 3 stays 3. A fraction is divided out
  // with zero uncertainty, leading blanks are skipped and text after the word is ignored.
  const Case cases[] = {
      {"1.234(5)", 1.234f, 0.005f}, {"12(3)", 12.0f, 3.0f}, {"5.4309(12)", 5.4309f, 0.0012f},
      {"-0.25(10)", -0.25f, 0.10f}, {"2.5", 2.5f, 0.0f},    {"  7.5(2) rest", 7.5f, 0.2f},
      {"1/3", 1.0f / 3.0f, 0.0f},   {"-1/4", -0.25f, 0.0f}, {"90", 90.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // The -99 starting values would show any success that leaves an output unwritten.
    float value = -99.0f;
    float uncertainty = -99.0f;
    ASSERT_TRUE(ParseValueEsd(c.text, value, uncertainty)) << c.text;
    EXPECT_FLOAT_EQ(value, c.value) << c.text;
    EXPECT_NEAR(uncertainty, c.uncertainty, 1e-7) << c.text;
  }
}

TEST(ParseValueEsd, UnreadableTextLeavesTheOutputs) {
  // Each word fails: no digits, a zero or unreadable divisor or dividend, the words nan and inf,
  // or a result past the float range (3e38 / 0.01 is 3e40).
  for (const char* text : {"?", ".", "", "abc", "1/0", "x/2", "nan", "inf", "3e38/0.01", "1e39(2)"}) {
    float value = 4.0f;
    float uncertainty = 5.0f;
    EXPECT_FALSE(ParseValueEsd(text, value, uncertainty)) << text;
    EXPECT_EQ(value, 4.0f) << text;
    EXPECT_EQ(uncertainty, 5.0f) << text;
  }
}

TEST(ParseValueEsd, ReadsOnlyTheFirst39CharactersOfTheWord) {
  float value = 0.0f;
  float uncertainty = 0.0f;
  // "1." and 37 zeros make 39 characters, so the read stops just before "(9)": the value is 1 and
  // no uncertainty is seen.
  const std::string longWord = "1." + std::string(37, '0') + "(9)";  // 39 characters end before "("
  ASSERT_TRUE(ParseValueEsd(longWord.c_str(), value, uncertainty));
  EXPECT_EQ(value, 1.0f);
  EXPECT_EQ(uncertainty, 0.0f);
}

TEST(FormatText, GrowsBeyondTheFirstBuffer) {
  std::string text = "old";
  const std::string longText(5000, 'z');
  // The 5000-character argument is longer than 4096 bytes; the second call shows that each call
  // replaces the text instead of appending to it.
  FormatText(text, "%s|%d", longText.c_str(), 42);
  EXPECT_EQ(text, longText + "|42");
  FormatText(text, "%.3f", 1.5);
  EXPECT_EQ(text, "1.500");
}

TEST(LowerCase, ConvertsInPlace) {
  std::string text = "Mem_File_TYPE 1";
  LowerCase(text);
  EXPECT_EQ(text, "mem_file_type 1");
  char buffer[] = "SCIO";
  LowerCase(buffer);
  EXPECT_STREQ(buffer, "scio");
}
