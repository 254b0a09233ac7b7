/*
 * Exercises the line readers over in-memory streams opened with fmemopen, so no file on disk is
 * needed. ReadAllLines drives ReadLine with a fixed-capacity buffer until AtEndOfFile reports the
 * end, so each case shows how "\n", "\r\n" and a lone "\r" end a line, how a line is cut to
 * capacity minus one characters, and how a final line without a line end is still returned.
 * ReadLineString is the growing variant without a length limit. NextKeywordLine skips blank lines
 * and lines led by a given comment character, and NextDataLine reads data lines into a buffer of
 * kDataLineCapacity.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "run/LineReading.h"

namespace {

using MemoryFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A read-only stream over `text` (which must outlive it).
MemoryFile OpenText(std::string& text) {
  // The stream reads `text` in place and fclose is its deleter; an empty string has no byte to
  // point at, so a null buffer of size zero is passed instead.
  return MemoryFile(fmemopen(text.empty() ? nullptr : &text[0], text.size(), "r"), &std::fclose);
}

// `text` is taken by value so that the copy the stream reads lives until the function returns; an
// empty text ends at once and gives no lines.
std::vector<std::string> ReadAllLines(std::string text, int capacity) {
  MemoryFile file = OpenText(text);
  std::vector<std::string> lines;
  // ReadLine gets the same capacity as the buffer, one place of which holds the terminator: "abc"
  // fits in 4, and a capacity of 1 leaves only empty lines.
  std::vector<char> buffer(static_cast<std::size_t>(capacity));
  while (!AtEndOfFile(file.get())) lines.push_back(ReadLine(buffer.data(), capacity, file.get()));
  return lines;
}

}  // namespace

TEST(ReadLine, LineEndsLengthsAndTheLastLine) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string text;
    int capacity;
    Lines expected;
  };
  const std::string longLine(200, 'x');
  // An overlong line is cut and the rest of it dropped, not returned as a further line: 200
  // characters with capacity 120 give 119, then "next".
  const Case cases[] = {
      {"unix", "a b\nc\n", 120, Lines{"a b", "c"}},
      {"windows", "a b\r\nc\r\n", 120, Lines{"a b", "c"}},
      {"old mac", "a b\rc\r", 120, Lines{"a b", "c"}},
      {"mixed and empty", "a\r\n\rb\n\nc", 120, Lines{"a", "", "b", "", "c"}},
      {"no final line end", "a\nlast", 120, Lines{"a", "last"}},
      {"overlong", longLine + "\nnext\n", 120, Lines{std::string(119, 'x'), "next"}},
      {"exactly fits", "abc\n", 4, Lines{"abc"}},
      {"one too long", "abcd\n", 4, Lines{"abc"}},
      {"capacity one", "abc\nd\n", 1, Lines{"", ""}},
      {"empty file", "", 120, Lines{}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAllLines(c.text, c.capacity), c.expected) << c.name;
}

// 303 bytes with capacity 16 give a single line of 15 bytes, so bytes such as 0xff or 0x01 neither
// end the line early nor run past the buffer.
TEST(ReadLine, KeepsBinaryBytesWithoutOverrunning) {
  std::string text("\x01\xff\x7f", 3);
  text += std::string(300, '\xfe') + "\n";
  const std::vector<std::string> lines = ReadAllLines(text, 16);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 15u);
}

// The string grows to hold all 5000 characters; once nothing is left the call returns false and
// leaves the line empty.
TEST(ReadLineString, KeepsLongLinesAndReportsTheEnd) {
  std::string text = std::string(5000, 'y') + "\r\nsecond";
  MemoryFile file = OpenText(text);
  std::string line;
  ASSERT_TRUE(ReadLineString(line, file.get()));
  EXPECT_EQ(line, std::string(5000, 'y'));
  ASSERT_TRUE(ReadLineString(line, file.get()));
  EXPECT_EQ(line, "second");
  EXPECT_FALSE(ReadLineString(line, file.get()));
  EXPECT_EQ(line, "");
}

// With comment characters "#<", a line whose first non-blank character is one of them is skipped
// even when indented, and the "\r" of "\r\n" is removed.
TEST(NextKeywordLine, SkipsBlankAndCommentLines) {
  std::string text = "# tag\n\n   \t\n   # indented comment\n  lambda 0.5\r\n<skip\nlast";
  MemoryFile file = OpenText(text);
  char buffer[64];
  ASSERT_NE(NextKeywordLine(buffer, sizeof buffer, file.get(), "#<"), nullptr);
  EXPECT_STREQ(buffer, "  lambda 0.5");  // leading blanks kept
  ASSERT_NE(NextKeywordLine(buffer, sizeof buffer, file.get(), "#<"), nullptr);
  EXPECT_STREQ(buffer, "last");  // last line without a line end
  EXPECT_EQ(NextKeywordLine(buffer, sizeof buffer, file.get(), "#<"), nullptr);
  EXPECT_STREQ(buffer, "");
}

TEST(NextKeywordLine, WithoutCommentCharactersOnlyBlankLinesAreSkipped) {
  std::string text = "\n# not a comment here\n";
  MemoryFile file = OpenText(text);
  char buffer[64];
  ASSERT_NE(NextKeywordLine(buffer, sizeof buffer, file.get(), ""), nullptr);
  EXPECT_STREQ(buffer, "# not a comment here");
}

// A comment line read while looking for the next keyword line stays in the buffer when the end is
// reached.
TEST(NextKeywordLine, AtTheEndTheBufferHoldsTheLastLineRead) {
  std::string text = "data\n# trailing comment";
  MemoryFile file = OpenText(text);
  char buffer[64];
  ASSERT_NE(NextKeywordLine(buffer, sizeof buffer, file.get(), "#"), nullptr);
  EXPECT_EQ(NextKeywordLine(buffer, sizeof buffer, file.get(), "#"), nullptr);
  EXPECT_STREQ(buffer, "# trailing comment");
}

// The header comment and the empty line are skipped; 200 digits are cut to 119, and at the end the
// buffer is not overwritten.
TEST(NextDataLine, CutsAt119AndKeepsTheBufferAtTheEnd) {
  std::string text = "# header comment\n" + std::string(200, '1') + "\n\n2 3 4\n";
  MemoryFile file = OpenText(text);
  char buffer[kDataLineCapacity];
  ASSERT_NE(NextDataLine(file.get(), buffer), nullptr);
  EXPECT_EQ(std::string(buffer), std::string(119, '1'));
  ASSERT_NE(NextDataLine(file.get(), buffer), nullptr);
  EXPECT_STREQ(buffer, "2 3 4");
  EXPECT_EQ(NextDataLine(file.get(), buffer), nullptr);
  EXPECT_STREQ(buffer, "2 3 4");  // no line read: previous content kept
}
