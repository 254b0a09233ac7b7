// The process-wide element table: the entries of "elements.ini" in file
// order. It is filled before the analysis starts and read-only afterwards.
#pragma once

#include <string>

#include "base/Vector.h"
#include "chemistry/ElementData.h"

// The table itself: empty at start, released when the process ends.
TypedVector<ElementData>& ElementTable();

// Reads "elements.ini" from `directory` (a trailing "/" is optional) and
// appends its entries to the table. Lines that do not give all eight fields
// are skipped. Returns false, with a message, when the file cannot be opened
// or holds no usable entry; the table then stays as it was.
bool LoadElementTable(const std::string& directory);
// The same from the program directory, where the installation keeps it.
bool LoadElementTable();

// Parses one line of "elements.ini"; false when the line does not give all
// eight fields. Exposed for the tests of the field rules.
bool ParseElementLine(const char* line, ElementData& entry);
