// Shared set-up for the unit-cell and reflection tests: the real space-group
// tables, cells with fitting parameters, and fresh reflection records.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/Matrix4D.h"
#include "core/UnitCell.h"
#include "dataset/StructureFactor.h"

namespace oska_test {

using CellParameters = std::array<float, 6>;

// Loads the tables from the source tree's data folder, once per process.
bool SpaceGroupTablesReady();

// Cell parameters that suit entry (number, setting): the right angles of the
// crystal system, the unique axis of a monoclinic setting, rhombohedral axes
// for the second setting of an R group.
CellParameters TypicalParameters(int number, int setting);

// A cell with the given parameters and both bases set.
std::unique_ptr<UnitCell> MakeCell(const CellParameters& parameters);
// As above with group (number, setting) selected and its operators built.
std::unique_ptr<UnitCell> MakeCell(int number, int setting);
std::unique_ptr<UnitCell> MakeCell(int number, int setting, const CellParameters& parameters);

StructureFactorOSKA* NewReflection(int h, int k, int l);

// The index groups of a record, one array per equivalent.
std::vector<std::array<int, 3>> IndexGroups(const StructureFactor& record);

// A new operator read from coordinate-triplet text.
Matrix4D* ParseOperatorText(const char* text);

}  // namespace oska_test
