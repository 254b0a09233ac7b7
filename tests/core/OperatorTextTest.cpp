/*
 * Exercises reading operator text such as -x+1/2,y,z into matrices and writing matrices back as
 * text. The parsers fill rows from the coefficients of named variables plus a constant column. On
 * malformed text they return false but keep what was read. The formatters write the short form,
 * with constants such as -1/4 written as 3/4. Round trips feed formatted text back to the parser,
 * and a seeded random generator checks near-valid text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "core/OperatorText.h"

namespace {

// Rows 0-2 of an operator as written on paper: R | t.
struct Rows {
  // r[i][0..2] are the coefficients of x, y and z in row i; r[i][3] is its constant.
  double r[3][4];
};

const Rows kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
const Rows kZero = {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};

// Row 3 must be 0 0 0 1 after ParseXYZ, whether it succeeded or failed.
void ExpectRows(const Matrix4D& op, const Rows& expected, const std::string& text) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(op(i, j), expected.r[i][j]) << "'" << text << "' element (" << i << ", " << j << ")";
  EXPECT_EQ(op(3, 0), 0.0);
  EXPECT_EQ(op(3, 1), 0.0);
  EXPECT_EQ(op(3, 2), 0.0);
  EXPECT_EQ(op(3, 3), 1.0) << text;
}

struct ParseCase {
  const char* text;
  bool ok;
  Rows rows;
};

// Failed cases show how far reading got. The matrix is cleared before parsing, hence kZero for
// empty text even though Matrix4D starts as the identity. Reading can go on past an error: xy,y,z
// and x,,y,z still fill all three rows, and 2*x keeps its 2. A decimal close to a fraction snaps
// to it (0.33334 gives 4/12), but 0.3 stays 0.3. A repeated term replaces the earlier one. With
// two groups joined by ';' or '|', the expected rows are those of the second group.
const ParseCase kParseCases[] = {
    {"x,y,z", true, kIdentity},
    {"X,Y,Z", true, kIdentity},
    {"x y z", true, kIdentity},
    {"'x' 'y' 'z'", true, kIdentity},
    {"'x', 'y', 'z'", true, kIdentity},
    {" x,\ty , z ", true, kIdentity},
    {"-x+1/2,-y,z+1/2", true, {{{-1, 0, 0, 0.5}, {0, -1, 0, 0}, {0, 0, 1, 0.5}}}},
    {"x-y,x,z+1/6", true, {{{1, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 1.0 / 6}}}},
    {"y, x, -z+1/3", true, {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 4.0 / 12}}}},
    {"y,x,-z+0.33334", true, {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 4.0 / 12}}}},
    {"x,y,z+0.3", true, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0.3}}}},
    {"x,y,z;-x,-y,-z", true, {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}}}},
    {"x,y,z|x+1/2,y,z", true, {{{1, 0, 0, 0.5}, {0, 1, 0, 0}, {0, 0, 1, 0}}}},
    {"x+1/2+1/4,y,z", true, {{{1, 0, 0, 0.25}, {0, 1, 0, 0}, {0, 0, 1, 0}}}},
    {"2x,-2y,1/2z", true, {{{2, 0, 0, 0}, {0, -2, 0, 0}, {0, 0, 0.5, 0}}}},
    {"x/2,+y,-1/2z", true, {{{0.5, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -0.5, 0}}}},
    {"x+x/2,y,z", true, {{{0.5, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}},  // last one wins
    {"1/2+x,y,z-1/4", true, {{{1, 0, 0, 0.5}, {0, 1, 0, 0}, {0, 0, 1, -0.25}}}},
    {"x + 1/2, y, z", true, {{{1, 0, 0, 0.5}, {0, 1, 0, 0}, {0, 0, 1, 0}}}},
    // Malformed text: false, and the matrix holds what could be read.
    {"", false, kZero},
    {";", false, kZero},
    {"x,y", false, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}}},
    {"x,y,z,x", false, kIdentity},
    {"x,y,q", false, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}}},
    {"x,,y,z", false, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}},
    {"x,y,z,", false, kIdentity},
    {"xy,y,z", false, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}},
    {"x2,y,z", false, kIdentity},
    {"2*x,y,z", false, {{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}},
    {"x,y,z+1/0", false, kIdentity},
    {"x,y,z+", false, kIdentity},
    {"x,y,z+1/", false, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}}}},
    {"x,y,z+1e3", false, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}}}},
    {"x,y,z;x,y,z;-x,-y,-z", false, kIdentity},
    {"\x01\xff,\x80,y", false, {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}}}},
};

TEST(OperatorText, ParseTable) {
  for (const ParseCase& c : kParseCases) {
    Matrix4D op;
    EXPECT_EQ(ParseXYZ(c.text, op), c.ok) << "'" << c.text << "'";
    ExpectRows(op, c.rows, c.text);
  }
}

TEST(OperatorText, OverlongTextIsRejectedUnread) {
  std::string text = "x,y,z";
  // The text is kMaxOperatorTextLength + 5 characters long. All-zero rows show that the matrix is
  // cleared but nothing is read.
  text.append(kMaxOperatorTextLength, ' ');
  Matrix4D op;
  EXPECT_FALSE(ParseXYZ(text, op));
  ExpectRows(op, kZero, "overlong");
}

TEST(OperatorText, FourthComponentSetsTheTimeReversalSign) {
  Matrix4D op;
  // The fourth component goes to (3, 3); rows 0-2 read as they would with three components.
  EXPECT_TRUE(ParseOperator(op, "-x,-y,z+1/2,-1", OperatorVariableNames(), 4, false));
  EXPECT_EQ(op(3, 3), -1.0);
  EXPECT_EQ(op(0, 0), -1.0);
  EXPECT_EQ(op(2, 3), 0.5);
  // Reusing op shows that each call rebuilds the matrix: the -1 from the previous call does not
  // survive.
  EXPECT_TRUE(ParseOperator(op, "x,y,z,+1", OperatorVariableNames(), 4, false));
  EXPECT_TRUE(op.IsIdentity());
  // Without the fourth component the sign stays +1.
  EXPECT_TRUE(ParseOperator(op, "x,y,z", OperatorVariableNames(), 4, false));
  EXPECT_EQ(op(3, 3), 1.0);
}

TEST(OperatorText, OtherNamesCaseAndShapes) {
  // A change of basis written in a, b, c with an origin shift.
  const std::vector<std::string> abc = {"a", "b", "c"};
  Matrix4D p;
  EXPECT_TRUE(ParseOperator(p, "b,c,a;1/4,0,0", abc, 3, false));
  EXPECT_EQ(p(0, 1), 1.0);
  EXPECT_EQ(p(1, 2), 1.0);
  EXPECT_EQ(p(2, 0), 1.0);
  EXPECT_EQ(p(0, 3), 0.25);

  // keepCase: upper-case text does not match lower-case names.
  Matrix4D op;
  // With keepCase true, names match case-sensitively, so X,Y,Z fails against x, y, z but succeeds
  // against upper-case names.
  EXPECT_FALSE(ParseOperator(op, "X,Y,Z", OperatorVariableNames(), 3, true));
  EXPECT_TRUE(ParseOperator(op, "X,Y,Z", {"X", "Y", "Z"}, 3, true));
  EXPECT_TRUE(op.IsIdentity());

  // A 3x3 matrix has two variables and a constant column.
  MatrixDD small(3, 3);
  // With two variables the constant goes to column 2 and (2, 2) stays 1, so -y+1/3 makes row 0 (0,
  // -1, 1/3).
  EXPECT_TRUE(ParseOperator(small, "-y+1/3,x", {"x", "y"}, 2, false));
  EXPECT_EQ(small(0, 1), -1.0);
  EXPECT_EQ(small(0, 2), 1.0 / 3);
  EXPECT_EQ(small(1, 0), 1.0);
  EXPECT_EQ(small(2, 2), 1.0);

  // Rows outside the matrix are never written.
  EXPECT_FALSE(ParseOperatorRow(small, 3, "x", {"x", "y"}));
  EXPECT_FALSE(ParseOperatorRow(small, -1, "x", {"x", "y"}));
}

TEST(OperatorText, FormatCoefficientTable) {
  struct Case {
    const char* name;
    double value;
    const char* text;
  };
  // A variable term carries its sign and a fraction before the name, with a coefficient of 1
  // dropped even at 1+1e-8; near-zero gives empty text. Constants that are multiples of 1/432 come
  // out as fractions reduced modulo 1: -0.25 + 1 gives 3/4 and 1.25 - 1 gives 1/4, while 1.0 stays
  // 1. Others, such as 0.3 and -1.3, are written as unreduced decimals.
  const Case cases[] = {
      {"x", -1, "-x"},          {"y", 0.5, "1/2y"},       {"z", 2, "2z"},       {"x", -1.5, "-3/2x"},
      {"", 0.25, "1/4"},        {"", -0.25, "3/4"},       {"", 1.0 / 6, "1/6"}, {"", 0.3, "0.3"},
      {"", 1.0, "1"},           {"x", 0.0, ""},           {"x", 1e-8, ""},      {"", 1.0 / 12, "1/12"},
      {"", 0.125, "1/8"},       {"", 0.1, "0.1"},         {"", 1.25, "1/4"},    {"x", 1 + 1e-8, "x"},
      {"y", -2.0 / 3, "-2/3y"}, {"", 5.0 / 432, "5/432"}, {"z", 0.3, "0.3z"},   {"", -1.3, "-1.3"},
  };
  // FormatCoefficient replaces the buffer rather than appending to it, so "leftover" must appear
  // in no result.
  std::string buffer = "leftover";
  for (const Case& c : cases) {
    FormatCoefficient(c.name, buffer, c.value);
    EXPECT_EQ(buffer, c.text) << "(" << c.name << ", " << c.value << ")";
  }
}

TEST(OperatorText, FormatOperatorRowsAndSeparators) {
  Matrix4D op;
  std::string out = "stale";
  FormatOperator(op, 3, out, OperatorFormatNames(), " ", 1.0);
  EXPECT_EQ(out, "x y z");

  ASSERT_TRUE(ParseXYZ("-x+1/2,y,-z+1/2", op));
  FormatOperator(op, 3, out, OperatorFormatNames(), " ", 1.0);
  EXPECT_EQ(out, "-x+1/2 y -z+1/2");

  Matrix4D zeroRow;
  // A row with no nonzero entry is written as 0, not left empty.
  zeroRow(1, 1) = 0.0;
  FormatOperator(zeroRow, 3, out, OperatorFormatNames(), ",", 1.0);
  EXPECT_EQ(out, "x,0,z");

  // scale multiplies every column, the translation included.
  ASSERT_TRUE(ParseXYZ("x-y,x,z+1/6", op));
  // Scale -1 flips every entry: row 2 becomes -z-1/6, and -1/6 is written as 5/6.
  FormatOperator(op, 3, out, OperatorFormatNames(), ",", -1.0);
  EXPECT_EQ(out, "-x+y,-x,-z+5/6");

  // Appending to existing text.
  std::string row = "[";
  // FormatOperatorRow appends to its string, while FormatOperator replaced "stale" above.
  FormatOperatorRow(op, 0, row, OperatorFormatNames(), 1.0);
  EXPECT_EQ(row, "[x-y");
}

TEST(OperatorText, ParseFormatRoundTrips) {
  // These texts are already in the formatter's form, variables before the constant and constants
  // in [0, 1), so the written text must match character for character.
  const char* texts[] = {
      "x,y,z", "-x+1/2,y,-z+1/2", "x-y,x,z+1/6",         "-y,x-y,z+2/3",  "y,x,-z+1/3", "-x+3/4,-y+1/4,z+1/2",
      "z,x,y", "-x+y,y,-z+5/6",   "x+1/8,-y+7/8,z+1/12", "-x,-x+y,-z+1/6"};
  for (const char* text : texts) {
    Matrix4D op;
    ASSERT_TRUE(ParseXYZ(text, op)) << text;
    std::string written;
    FormatOperator(op, 3, written, OperatorFormatNames(), ",", 1.0);
    EXPECT_EQ(written, text);
    Matrix4D again;
    ASSERT_TRUE(ParseXYZ(written, again)) << written;
    EXPECT_TRUE(again.IsEqual(op)) << written;
  }
}

TEST(OperatorText, RandomTextNeverBreaksTheParserAndAcceptedTextRoundTrips) {
  // Operator-like text built from terms, with stray characters spliced in
  // now and then.
  const char* signs[] = {"", "+", "-"};
  const char* coefficients[] = {"", "", "2", "1/2", "3/4", "0.5"};
  const char* names[] = {"x", "y", "z", "X"};
  const char* constants[] = {"1/2", "1/3", "2/3", "0.25", "1/6", "5/6", "1", "0.3", "7/8", "1/0"};
  const char* junk[] = {"q", "/", ",", ";", "'", "\"", "|", "\t", ".", "+", "e", "xy", " "};
  // A fixed seed makes the 5000 texts the same on every run, so a failure can be reproduced.
  std::mt19937 random(12345);
  auto pick = [&random](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  int accepted = 0;
  for (int trial = 0; trial < 5000; ++trial) {
    std::string text;
    // Three texts in four separate their rows with commas; the rest use spaces only.
    const bool commas = pick(4) != 0;
    for (int row = 0; row < 3; ++row) {
      if (row > 0) text += commas ? ", " : " ";
      for (size_t t = 0, terms = 1 + pick(3); t < terms; ++t) {
        std::string term = signs[pick(3)];
        // A later term without a sign gets +, or x followed by y would fuse into xy, which the
        // parser rejects.
        if (t > 0 && term.empty()) term = "+";
        if (pick(3) == 0)
          term += constants[pick(10)];
        else
          term += std::string(coefficients[pick(6)]) + names[pick(4)];
        text += term;
      }
    }
    // One text in three gets a junk piece inserted at any of its size+1 positions, both ends
    // included.
    if (pick(3) == 0) text.insert(pick(text.size() + 1), junk[pick(13)]);
    Matrix4D op;
    const bool ok = ParseXYZ(text, op);
    EXPECT_EQ(op(3, 0), 0.0);
    EXPECT_EQ(op(3, 3), 1.0);
    if (!ok) continue;
    // "%g" keeps six digits and switches to exponents from 1e6 on, which
    // operator text does not use: only ordinary magnitudes must come back.
    bool ordinary = true;
    for (double v : op.m) ordinary = ordinary && std::fabs(v) < 1e5;
    if (!ordinary) continue;
    ++accepted;
    std::string written;
    FormatOperator(op, 3, written, OperatorFormatNames(), ",", 1.0);
    Matrix4D again;
    EXPECT_TRUE(ParseXYZ(written, again)) << "'" << text << "' -> '" << written << "'";
    // Constants are written modulo 1 when they are fractions of 432.
    ReduceModOne(op.m + 12, 3);
    ReduceModOne(again.m + 12, 3);
    for (int k = 0; k < 16; ++k)
      EXPECT_NEAR(again.m[k], op.m[k], 1e-5 * std::max(1.0, std::fabs(op.m[k])))
          << "'" << text << "' -> '" << written << "'";
  }
  EXPECT_GT(accepted, 1000);  // the generator must mostly produce valid text
}

}  // namespace
