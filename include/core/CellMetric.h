// Whether a cell's lengths and angles are those its space group keeps: every
// rotation of the group must map the metric onto itself. A cubic group with
// a 5.43 x 1 x 1 angstrom cell would otherwise be used as given.
#pragma once

#include <string>

#include "core/UnitCell.h"

// Lengths agree within this fraction of their size, angles within this many
// degrees; cells copied from a CIF agree exactly.
constexpr double kCellLengthTolerance = 1e-3;
constexpr double kCellAngleTolerance = 0.1;

// True when the six parameters of `cell` agree with the metric its operator
// list keeps. Otherwise `disagreement` lists what the group needs and what the
// cell gives, e.g. "b = a (1 and 5.4309), c = a (1 and 5.4309)".
bool CellHasGroupMetric(const UnitCell& cell, std::string& disagreement);
