/*
 * Reads operator texts such as "-x+1/2,y,z" into matrix rows and writes rows back as text. The
 * text is lower-cased unless keepCase is set and cut at ';' or '|' into at most two segments. Each
 * segment is cut into one component per row, at commas or otherwise at blanks, and each component
 * is cut into signed terms. A term holding a variable name sets that name's column, and any other
 * term sets the last column, snapped to twelfths. A fault does not stop parsing: what can be
 * stored is stored and false is returned. Formatting writes fractions whose denominators divide
 * 432.
 */
#include "core/OperatorText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Splits at any character of `delimiters`; runs of delimiters give no empty
// pieces.
std::vector<std::string> Split(const std::string& text, const char* delimiters) {
  // "a;;b" gives "a" and "b", and an all-delimiter text gives no pieces.
  std::vector<std::string> pieces;
  std::string current;
  for (char c : text) {
    if (std::strchr(delimiters, c) != nullptr) {
      if (!current.empty()) pieces.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) pieces.push_back(current);
  return pieces;
}

// Reads [sign] digits [. digits] at `pos`, the way a fraction of an operator
// is written; no exponent, hexadecimal or inf/nan forms. Advances `pos` and
// returns true when a number was read.
bool ReadNumber(const std::string& text, size_t& pos, double& value) {
  // ".5" and "5." are accepted, but "." and a bare sign are not. In "-1/2x" the read stops at '/',
  // giving -1.
  size_t i = pos;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digitsStart = i;
  bool anyDigit = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    ++i;
    anyDigit = true;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      anyDigit = true;
    }
  }
  if (!anyDigit) return false;
  double v = 0.0;
  // Only the unsigned digits go to sscanf, and the sign read above is applied afterwards.
  if (std::sscanf(text.substr(digitsStart, i - digitsStart).c_str(), "%lf", &v) != 1) return false;
  value = negative ? -v : v;
  pos = i;
  return true;
}

// Reads "/number" at `pos`.
bool ReadDenominator(const std::string& text, size_t& pos, double& value) {
  if (pos >= text.size() || text[pos] != '/') return false;
  size_t i = pos + 1;
  // A signed denominator is refused, so "x/-2" is malformed.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return false;
  if (!ReadNumber(text, i, value)) return false;
  pos = i;
  return true;
}

// Replaces a value within 1e-4 of j/12 (j = 1..11) by exactly j/12.
double SnapToTwelfths(double value) {
  // 0.3333 becomes exactly 4/12. Zero, whole numbers and negative values are never snapped, so
  // -1/3 keeps its computed value.
  for (int j = 1; j <= 11; ++j)
    if (std::fabs(value - j / 12.0) <= 1e-4) return j / 12.0;
  return value;
}

// Is `term` of the form [sign][number][/number]NAME[/number] with at most one
// denominator, the name at `namePos`?
bool IsWellFormedNamedTerm(const std::string& term, size_t namePos, size_t nameLength) {
  // "2x/3" passes: the number 2 ends at the name, and one denominator follows. "1/2x/3" fails with
  // two denominators, and "x2" fails because the 2 is not a denominator.
  size_t pos = 0;
  if (pos < term.size() && (term[pos] == '+' || term[pos] == '-')) ++pos;
  double ignored = 0.0;
  size_t numberPos = pos;
  // A second sign is not read as a number, so in "+-x" pos stays at 1 and misses the name at 2.
  if (numberPos < term.size() && term[numberPos] != '+' && term[numberPos] != '-')
    ReadNumber(term, numberPos, ignored);
  pos = numberPos;
  int denominators = 0;
  if (pos < namePos) {
    if (!ReadDenominator(term, pos, ignored)) return false;
    ++denominators;
  }
  if (pos != namePos) return false;
  pos += nameLength;
  if (pos < term.size()) {
    if (!ReadDenominator(term, pos, ignored)) return false;
    ++denominators;
  }
  return pos == term.size() && denominators <= 1;
}

// True when a comma-separated field of `segment` is empty or blank.
bool HasBlankField(const std::string& segment) {
  // Quotes count as blank because the caller turns them into blanks. "x,,z" and a trailing comma
  // in "x,y," are both reported.
  bool blank = true;
  for (char c : segment) {
    if (c == ',') {
      if (blank) return true;
      blank = true;
    } else if (!std::isspace(static_cast<unsigned char>(c)) && c != '\'' && c != '"') {
      blank = false;
    }
  }
  return blank;
}

// Catches a term such as "xy", where removing x still leaves y.
bool NameOccursElsewhere(const std::string& term, size_t namePos, size_t nameLength,
                         const std::vector<std::string>& names, size_t nameCount) {
  std::string rest = term;
  rest.erase(namePos, nameLength);
  for (size_t n = 0; n < nameCount; ++n)
    if (!names[n].empty() && rest.find(names[n]) != std::string::npos) return true;
  return false;
}

// The text without blanks, cut before every sign that is not its first
// character.
std::vector<std::string> SplitTerms(const std::string& text) {
  // "-x + 1/2" gives "-x" and "+1/2", and every term after the first starts with its sign. An
  // empty text gives no terms.
  std::string component;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) component += c;
  std::vector<std::string> terms;
  size_t start = 0;
  for (size_t i = 1; i <= component.size(); ++i) {
    if (i == component.size() || component[i] == '+' || component[i] == '-') {
      terms.push_back(component.substr(start, i - start));
      start = i;
    }
  }
  return terms;
}

// The first of the names that occurs in the term (nameCount when none), and
// where it occurs.
size_t NamedColumn(const std::string& term, const std::vector<std::string>& names, size_t nameCount,
                   size_t& namePos) {
  // Names are tried in list order, so "yx" maps to x's column.
  namePos = std::string::npos;
  for (size_t n = 0; n < nameCount; ++n) {
    if (names[n].empty()) continue;
    namePos = term.find(names[n]);
    if (namePos != std::string::npos) return n;
  }
  return nameCount;
}

// [coefficient] name [/ denominator] into the name's column. A finite
// coefficient is stored even when the term is malformed; false then.
bool ReadNamedTerm(const std::string& term, size_t column, size_t namePos, const std::vector<std::string>& names,
                   size_t nameCount, MatrixD& matrix, int row) {
  bool wellFormed = true;
  double coefficient = 0.0;
  size_t pos = 0;
  // Without a leading number the coefficient is ±1 from the sign: "-x/2" gives -1, and the slash
  // then makes it -0.5.
  if (!ReadNumber(term, pos, coefficient)) coefficient = term[0] == '-' ? -1.0 : 1.0;
  const size_t slash = term.find('/');
  if (slash != std::string::npos) {
    size_t after = slash + 1;
    double denominator = 0.0;
    if (ReadNumber(term, after, denominator) && denominator != 0.0)
      coefficient /= denominator;
    else
      wellFormed = false;
  }
  const size_t nameLength = names[column].size();
  if (!IsWellFormedNamedTerm(term, namePos, nameLength) ||
      NameOccursElsewhere(term, namePos, nameLength, names, nameCount))
    wellFormed = false;
  if (std::isfinite(coefficient))
    matrix(row, static_cast<int>(column)) = coefficient;
  else
    wellFormed = false;
  return wellFormed;
}

// A constant, numerator [/ denominator], into the translation column,
// snapped to twelfths. Stored unless no number or a zero denominator was
// read; false when anything is malformed.
bool ReadConstantTerm(const std::string& term, MatrixD& matrix, int row, int lastColumn) {
  size_t pos = 0;
  double numerator = 0.0, denominator = 1.0;
  if (!ReadNumber(term, pos, numerator)) return false;
  bool wellFormed = true;
  if (pos < term.size() && !ReadDenominator(term, pos, denominator)) wellFormed = false;
  if (pos != term.size()) wellFormed = false;
  // With a zero denominator nothing is stored. Text after the number, as in "1q", is malformed,
  // but the 1 is still stored.
  if (denominator == 0.0) return false;
  const double value = SnapToTwelfths(numerator / denominator);
  if (std::isfinite(value))
    matrix(row, lastColumn) = value;
  else
    wellFormed = false;
  return wellFormed;
}

}  // namespace

const std::vector<std::string>& OperatorVariableNames() {
  static const std::vector<std::string> names = {"x", "y", "z"};
  return names;
}

const std::vector<std::string>& OperatorFormatNames() {
  static const std::vector<std::string> names = {"x", "y", "z", ""};
  return names;
}

bool ParseOperatorRow(MatrixD& matrix, int row, const std::string& text, const std::vector<std::string>& names) {
  // nameCount stops below lastColumn, so no name can map onto the translation column. With names
  // x, y, z and 4 columns it is 3.
  if (row < 0 || row >= matrix.dim_[0] || matrix.dim_[1] <= 0) return false;
  const int lastColumn = matrix.dim_[1] - 1;
  const size_t nameCount = std::min(names.size(), static_cast<size_t>(lastColumn));

  bool wellFormed = true;
  for (const std::string& term : SplitTerms(text)) {
    if (term.empty()) continue;
    size_t namePos = std::string::npos;
    const size_t column = NamedColumn(term, names, nameCount, namePos);
    const bool read = column < nameCount ? ReadNamedTerm(term, column, namePos, names, nameCount, matrix, row)
                                         : ReadConstantTerm(term, matrix, row, lastColumn);
    if (!read) wellFormed = false;
  }
  return wellFormed;
}

bool ParseOperator(MatrixD& matrix, const std::string& text, const std::vector<std::string>& names, int rows,
                   bool keepCase) {
  // The matrix is zeroed and its bottom-right entry set to 1 before any check, so even a refused
  // text leaves defined values.
  if (matrix.dim_[0] <= 0 || matrix.dim_[1] <= 0) return false;
  matrix.SetZero();
  matrix(matrix.dim_[0] - 1, matrix.dim_[1] - 1) = 1.0;
  if (text.size() > kMaxOperatorTextLength) return false;

  std::string lowered = text;
  if (!keepCase)
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  const int usableRows = std::min(rows, matrix.dim_[0]);
  // For the four-row magnetic read, usableRows is 4 but requiredRows is min(4, 3, 3) = 3. The sign
  // may therefore be omitted, and m[15] then keeps the 1 set above.
  const int requiredRows = std::min(usableRows, std::min(static_cast<int>(names.size()), matrix.dim_[1] - 1));

  const std::vector<std::string> segments = Split(lowered, ";|");
  bool wellFormed = !segments.empty() && segments.size() <= 2;
  for (size_t s = 0; s < segments.size() && s < 2; ++s) {
    std::string segment = segments[s];
    std::vector<std::string> components;
    // With commas present, blanks stay inside components and are dropped later in SplitTerms.
    // Without commas, "x y z" is split at blanks and tabs.
    if (segment.find(',') != std::string::npos) {
      // An empty place between commas would shift the later rows up.
      if (HasBlankField(segment)) wellFormed = false;
      std::replace(segment.begin(), segment.end(), '\'', ' ');
      std::replace(segment.begin(), segment.end(), '"', ' ');
      components = Split(segment, ",'\"");
    } else {
      components = Split(segment, " \t'\"");
    }
    // Blank pieces between commas carry nothing.
    components.erase(std::remove_if(components.begin(), components.end(),
                                    [](const std::string& c) {
                                      return std::all_of(c.begin(), c.end(), [](char ch) {
                                        return std::isspace(static_cast<unsigned char>(ch)) != 0;
                                      });
                                    }),
                     components.end());
    const int count = static_cast<int>(components.size());
    // Surplus components make the text malformed and are not read.
    if (count > usableRows) wellFormed = false;
    if (s == 0 && count < requiredRows) wellFormed = false;
    for (int k = 0; k < count && k < usableRows; ++k)
      if (!ParseOperatorRow(matrix, k, components[k], names)) wellFormed = false;
  }
  return wellFormed;
}

bool ParseXYZ(const std::string& text, Matrix4D& op) {
  return ParseOperator(op, text, OperatorVariableNames(), 3, false);
}

void FormatCoefficient(const std::string& name, std::string& buffer, double value) {
  buffer.clear();
  if (std::fabs(value) <= kSymmetryTolerance) return;
  if (!name.empty() && std::fabs(std::fabs(value) - 1.0) <= kSymmetryTolerance) {
    if (value < 0) buffer = "-";
    buffer += name;
    return;
  }
  char text[64];
  if (std::isfinite(value) && std::fabs(value) < 1e9) {
    const double whole = name.empty() ? 0.0 : std::trunc(value);
    const double fraction = name.empty() ? value - std::floor(value) : value - whole;
    const long long d = std::llround(std::fabs(fraction) * 432.0);
    if (d > 0 && std::fabs(std::fabs(fraction) - d / 432.0) <= 1e-6) {
      long long numerator = d, denominator = 432;
      while (numerator % 2 == 0 && denominator % 2 == 0) {
        numerator /= 2;
        denominator /= 2;
      }
      while (numerator % 3 == 0 && denominator % 3 == 0) {
        numerator /= 3;
        denominator /= 3;
      }
      numerator += static_cast<long long>(std::fabs(whole)) * denominator;
      std::snprintf(text, sizeof text, fraction < 0 ? "-%lld/%lld" : "%lld/%lld", numerator, denominator);
      buffer = text;
      buffer += name;
      return;
    }
  }
  std::snprintf(text, sizeof text, "%g", value);
  buffer = text;
  buffer += name;
}

// Appends to out without clearing it. Columns past the names get an empty name and print as
// constants. Row (-1, 0, 0, 0.5) gives "-x+1/2", and an all-zero row gives "0".
void FormatOperatorRow(const MatrixD& matrix, int row, std::string& out, const std::vector<std::string>& names,
                       double scale) {
  if (row < 0 || row >= matrix.dim_[0]) return;
  static const std::string kNoName;
  bool written = false;
  std::string term;
  for (int j = 0; j < matrix.dim_[1]; ++j) {
    const std::string& name = static_cast<size_t>(j) < names.size() ? names[j] : kNoName;
    FormatCoefficient(name, term, scale * matrix(row, j));
    if (term.empty()) continue;
    if (written && term[0] != '-') out += '+';
    out += term;
    written = true;
  }
  if (!written) out += '0';
}

void FormatOperator(const MatrixD& matrix, int rows, std::string& out, const std::vector<std::string>& names,
                    const std::string& separator, double scale) {
  out.clear();
  const int count = std::min(rows, matrix.dim_[0]);
  for (int row = 0; row < count; ++row) {
    if (row > 0) out += separator;
    FormatOperatorRow(matrix, row, out, names, scale);
  }
}
