/*
 * Reads the operator rows of a CIF symmetry loop and sets the group of data.cell_ from them. The
 * operator text of each row comes from the column of either tag spelling and is parsed into a
 * Matrix4D with its translation reduced. The list is then checked in order. Any unreadable row
 * leaves the group as it was, and a list not closed under products refuses the file. A list
 * matching no table setting is kept as a custom group.
 */
#include "dataset/FcfSymmetryLoop.h"

#include <string>

#include "base/Vector.h"
#include "core/Matrix4D.h"
#include "core/OperatorClosure.h"
#include "core/OperatorText.h"
#include "run/Messages.h"
#include "run/TokenSplitter.h"

namespace {

const char* const kOperatorTags[] = {"_symmetry_equiv_pos_as_xyz", "_space_group_symop_operation_xyz"};

int ColumnOfAny(const CifLoopHeader& header, const char* const (&names)[2]) {
  // The older tag is looked for first, so it wins when a loop has both.
  for (const char* name : names) {
    const int column = header.ColumnOf(name);
    if (column >= 0) return column;
  }
  return -1;
}

// The operator text of one row. In the last column an unquoted operator may
// hold blanks ("x, y, z"), so it runs to the end of the line there.
bool OperatorText(char* line, int column, bool lastColumn, std::string& text) {
  TokenSplitter splitter;
  splitter.Start(line, " \t");
  for (int i = 0;; ++i) {
    char* token = splitter.Next();
    if (token == nullptr) return false;
    if (i != column) continue;
    // A quote just before the token marks a quoted operator, which does not run on to the end of
    // the line.
    const bool quoted = token > line && (token[-1] == '\'' || token[-1] == '"');
    text = token;
    if (lastColumn && !quoted) {
      for (char* rest = splitter.Next(); rest != nullptr; rest = splitter.Next()) text += std::string(" ") + rest;
    }
    return true;
  }
}

}  // namespace

bool IsSymmetryLoop(const CifLoopHeader& header) {
  for (const std::string& tag : header.tags) {
    if (tag.find("_symmetry_equiv_pos") != std::string::npos || tag.find("_space_group_symop") != std::string::npos)
      return true;
  }
  return false;
}

char* ReadSymmetryLoop(ReflectionFileLines& lines, const CifLoopHeader& header, char* line, MEMData& data,
                       bool& refused) {
  const int column = ColumnOfAny(header, kOperatorTags);
  const bool lastColumn = column + 1 == static_cast<int>(header.tags.size());
  VectorBase operators;
  int unreadable = 0;
  for (; line != nullptr && !EndsLoopRows(line); line = lines.Next()) {
    if (column < 0) continue;
    std::string text;
    // The operator is added before it is parsed, so an unreadable row still makes the list
    // non-empty and is counted.
    Matrix4D* op = new Matrix4D();
    operators.add(op);
    if (lines.overlong() || !OperatorText(line, column, lastColumn, text) || !ParseXYZ(text, *op)) {
      ++unreadable;
      continue;
    }
    op->ReduceTranslation();
  }
  // A loop without an operator column, or without rows, returns without touching the group.
  if (column < 0 || operators.empty()) return line;
  if (unreadable > 0) {
    PrintError("%d symmetry operators of the file cannot be read; the space group is not taken from the file.\n",
               unreadable);
    return line;
  }
  std::string offending;
  if (!OperatorsFormGroup(operators, offending)) {
    PrintError("The %d symmetry operators of the file are not a group: %s.\n", static_cast<int>(operators.size()),
               offending.c_str());
    refused = true;
    return line;
  }
  // A result of 0 from MatchOperators means no table setting matched; the operators are still
  // used.
  if (data.cell_.MatchOperators(operators) == 0) {
    PrintError(
        "The %d symmetry operators of the file match no setting of the space-group table; they are used "
        "as they are (custom group).\n",
        static_cast<int>(operators.size()));
  }
  // The grid is chosen from the operator list; a table group fills it now.
  data.cell_.BuildOperators();
  return line;
}
