/*
 * Parses the argument text of each analysis keyword into AnalysisSettings, with
 * ReadAnalysisKeyword choosing the reader for the keyword. Each reader skips blanks and "=",
 * requires the whole argument to be used with only blanks left over, and writes settings only once
 * every check has passed; otherwise it prints an error and leaves the settings unchanged. Lines
 * and sections are appended, so repeated keywords add up, while the other keywords replace the
 * earlier value.
 */
#include "settings/AnalysisKeywords.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "run/Messages.h"
#include "run/NumberParsing.h"
#include "run/PathOperations.h"
#include "run/TextUtilities.h"
#include "settings/PathArgument.h"

namespace {

// Beyond this a neighbour search would cover many cells for nothing.
constexpr double kLargestBondMax = 10.0;
// Two end points of three coordinates each; a section needs three points, hence nine.
constexpr int kLineCoordinates = 6;
constexpr int kSectionCoordinates = 9;

// Blanks and "=" between the keyword and its argument.
const char* SkipLead(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '=') ++text;
  return text;
}

// Line ends count as blanks, so an argument read from a file line with its newline still passes.
bool OnlyBlanksLeft(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  return *text == '\0';
}

std::string FirstWord(const char* text) {
  std::string word;
  for (text = SkipLead(text); *text && !std::strchr(" \t\r\n", *text); ++text) word.push_back(*text);
  // Lower case lets "ON", "Off" or "HKL" match.
  LowerCase(word);
  return word;
}

void ReadSwitch(const char* text, AnalysisSettings& settings) {
  const std::string word = FirstWord(text);
  // An empty word means a bare "analysis" keyword turns the analysis on.
  if (word.empty() || word == "on" || word == "1" || word == "yes") {
    settings.enabled = true;
  } else if (word == "off" || word == "0" || word == "no") {
    settings.enabled = false;
  } else {
    PrintError("Unknown analysis switch \"%s\" ignored (on or off).\n", word.c_str());
  }
}

void ReadThreshold(const char* text, AnalysisSettings& settings) {
  const char* cursor = SkipLead(text);
  double value = 0.0;
  // !(value >= 0) also rejects NaN, which would pass value < 0.
  if (!ReadDouble(cursor, value) || !(value >= 0.0)) {
    PrintError("analysis_threshold needs a number >= 0 (or a percentage such as 2%%); it was ignored.\n");
    return;
  }
  const bool percent = *cursor == '%';
  if (percent) ++cursor;
  // "2%" gives a relative threshold of 0.02, while "0.5" gives an absolute 0.5 per cubic angstrom.
  // A percentage above 100 or any trailing text is refused.
  if (!OnlyBlanksLeft(cursor) || (percent && value > 100.0)) {
    PrintError("analysis_threshold: \"%s\" cannot be read; it was ignored.\n", SkipLead(text));
    return;
  }
  settings.thresholdRelative = percent;
  settings.threshold = percent ? value / 100.0 : value;
}

void ReadBondMax(const char* text, AnalysisSettings& settings) {
  const char* cursor = SkipLead(text);
  double value = 0.0;
  // Accepts distances in (0, 10]; the negated form also rejects NaN.
  if (!ReadDouble(cursor, value) || !(value > 0.0 && value <= kLargestBondMax) || !OnlyBlanksLeft(cursor)) {
    PrintError("analysis_bond_max needs a distance above 0 and at most %g A; it was ignored.\n", kLargestBondMax);
    return;
  }
  settings.bondMax = value;
}

// `count` coordinates, then an optional number of points.
bool ReadCoordinates(const char* text, double* values, int count, int& points) {
  const char* cursor = SkipLead(text);
  // Fewer than count numbers fails. When no point count follows the coordinates, points keeps its
  // default.
  if (ReadDoubles(cursor, values, count) != count) return false;
  int requested = points;
  if (ReadInt(cursor, requested)) {
    // A count outside [2, kMaxProfilePoints] rejects the whole keyword, not just the count.
    if (requested < 2 || requested > kMaxProfilePoints) return false;
    points = requested;
  }
  return OnlyBlanksLeft(cursor);
}

void ReadLine(const char* text, AnalysisSettings& settings) {
  double v[kLineCoordinates];
  AnalysisLine line;
  if (!ReadCoordinates(text, v, kLineCoordinates, line.points)) {
    PrintError("analysis_line needs x1 y1 z1 x2 y2 z2 [N] (fractional, 2 <= N <= %d); it was ignored.\n",
               kMaxProfilePoints);
    return;
  }
  for (int k = 0; k < 3; ++k) {
    line.from[k] = v[k];
    line.to[k] = v[3 + k];
  }
  settings.lines.push_back(line);
}

// The plane h x + k y + l z = offset: its origin is the point of the plane
// on the line along (h, k, l), its axes two short lattice vectors within it.
bool PlaneSection(const int hkl[3], double offset, AnalysisSection& section) {
  // The squared length h^2 + k^2 + l^2, computed in integers.
  const double norm = hkl[0] * hkl[0] + hkl[1] * hkl[1] + hkl[2] * hkl[2];
  if (norm == 0.0) return false;
  // Each candidate has a zero dot product with (h, k, l); for example (k, -h, 0) gives hk - hk =
  // 0. Any two that are not parallel span the plane.
  const int candidates[3][3] = {{hkl[1], -hkl[0], 0}, {hkl[2], 0, -hkl[0]}, {0, hkl[2], -hkl[1]}};
  const int* axes[2] = {nullptr, nullptr};
  for (const int* c : candidates) {
    if (c[0] == 0 && c[1] == 0 && c[2] == 0) continue;
    if (axes[0] == nullptr) {
      axes[0] = c;
      continue;
    }
    const int cross[3] = {axes[0][1] * c[2] - axes[0][2] * c[1], axes[0][2] * c[0] - axes[0][0] * c[2],
                          axes[0][0] * c[1] - axes[0][1] * c[0]};
    // For hkl (0, 0, 1) the first candidate is zero and is skipped; (1, 0, 0) and then (0, 1, 0)
    // give a cross product of (0, 0, 1), so they become the two axes.
    if (cross[0] != 0 || cross[1] != 0 || cross[2] != 0) {
      axes[1] = c;
      break;
    }
  }
  if (axes[1] == nullptr) return false;
  for (int k = 0; k < 3; ++k) {
    // origin = offset * hkl / |hkl|^2 satisfies hkl . origin = offset; hkl (1, 1, 0) with offset 1
    // gives (0.5, 0.5, 0). along and across store points, not directions, so the axes are added to
    // the origin.
    section.origin[k] = offset * hkl[k] / norm;
    section.along[k] = section.origin[k] + axes[0][k];
    section.across[k] = section.origin[k] + axes[1][k];
  }
  return true;
}

bool ReadPlane(const char* text, AnalysisSection& section) {
  // Called only when the first word is "hkl", so SkipLead lands on it.
  const char* cursor = SkipLead(text) + 3;  // past "hkl"
  int hkl[3];
  for (int& index : hkl)
    if (!ReadInt(cursor, index)) return false;
  double offset = 0.0;
  // The offset is optional, and a point count is read only after an offset.
  if (ReadDouble(cursor, offset)) {
    int requested = section.points;
    if (ReadInt(cursor, requested)) {
      if (requested < 2 || requested > kMaxProfilePoints) return false;
      section.points = requested;
    }
  }
  return OnlyBlanksLeft(cursor) && PlaneSection(hkl, offset, section);
}

void ReadSection(const char* text, AnalysisSettings& settings) {
  AnalysisSection section;
  bool read = false;
  if (FirstWord(text) == "hkl") {
    read = ReadPlane(text, section);
  } else {
    double v[kSectionCoordinates];
    read = ReadCoordinates(text, v, kSectionCoordinates, section.points);
    // The read guard keeps a failed parse from copying values that were never read.
    for (int k = 0; read && k < 3; ++k) {
      section.origin[k] = v[k];
      section.along[k] = v[3 + k];
      section.across[k] = v[6 + k];
    }
  }
  if (!read) {
    PrintError(
        "analysis_section needs x1 y1 z1 x2 y2 z2 x3 y3 z3 [N] or hkl h k l [offset [N]] (2 <= N <= %d); "
        "it was ignored.\n",
        kMaxProfilePoints);
    return;
  }
  settings.sections.push_back(section);
}

void ReadUncertainty(const char* text, AnalysisSettings& settings) {
  const char* cursor = SkipLead(text);
  int members = 0;
  // Zero members turns the uncertainty analysis off.
  if (!ReadInt(cursor, members) || members < 0 || members > kMaxUncertaintyMembers || !OnlyBlanksLeft(cursor)) {
    PrintError("uncertainty needs a number of members from 0 to %d; it was ignored.\n", kMaxUncertaintyMembers);
    return;
  }
  settings.uncertaintyMembers = members;
}

void ReadUncertaintySeed(const char* text, AnalysisSettings& settings) {
  const char* cursor = SkipLead(text);
  char* end = nullptr;
  errno = 0;
  const unsigned long long seed = std::strtoull(cursor, &end, 10);
  // strtoull accepts a leading "-" and negates the result, so the sign is refused explicitly;
  // SkipLead has already removed any blanks before it. ERANGE marks a seed too large for unsigned
  // long long.
  if (end == cursor || *cursor == '-' || errno == ERANGE || !OnlyBlanksLeft(end)) {
    PrintError("uncertainty_seed needs a whole number >= 0; it was ignored.\n");
    return;
  }
  settings.uncertaintySeed = seed;
}

}  // namespace

// An exact match: the caller must lower the case first.
bool IsAnalysisKeyword(const std::string& keyword) {
  return keyword == "analysis" || keyword == "analysis_model" || keyword == "analysis_threshold" ||
         keyword == "analysis_bond_max" || keyword == "analysis_line" || keyword == "analysis_section" ||
         keyword == "uncertainty" || keyword == "uncertainty_seed";
}

void ReadAnalysisKeyword(const std::string& keyword, const char* text, const std::string& conditionPath,
                         AnalysisSettings& settings) {
  if (keyword == "analysis") {
    ReadSwitch(text, settings);
  } else if (keyword == "analysis_model") {
    std::string path = PathArgument(text);
    if (path.empty()) {
      PrintError("The keyword analysis_model needs the path of a CIF file; it was ignored.\n");
      return;
    }
    // A relative path is anchored at the directory of the condition file, not the working
    // directory.
    ResolveAgainstFileDirectory(path, conditionPath);
    settings.modelPath = path;
  } else if (keyword == "analysis_threshold") {
    ReadThreshold(text, settings);
  } else if (keyword == "analysis_bond_max") {
    ReadBondMax(text, settings);
  } else if (keyword == "analysis_line") {
    ReadLine(text, settings);
  } else if (keyword == "analysis_section") {
    ReadSection(text, settings);
  } else if (keyword == "uncertainty") {
    ReadUncertainty(text, settings);
  } else if (keyword == "uncertainty_seed") {
    ReadUncertaintySeed(text, settings);
  }
}
