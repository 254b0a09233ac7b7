// Atoms of a structure model that sit on top of each other: two atoms of
// the cell closer than any bond cannot both be there, and a model that puts
// them there (a mistyped coordinate, a site listed twice, a symmetry copy
// that lands next to its site) would give a prior with a doubled atom.
#pragma once

#include <string>

#include "chemistry/StructureModel.h"

// Closer than this (angstrom), two atoms overlap.
constexpr double kOverlapDistance = 0.5;

// Alternative positions of a disordered atom may lie closer: a pair whose
// occupancies add up to no more than 1 (within this) is never in one cell.
constexpr double kOccupancySumTolerance = 0.01;

// False when two atoms of the cell (model.atoms, every periodic image)
// overlap, with both sites, their positions and the distance in `problem`.
bool AtomsApart(const StructureModel& model, std::string& problem);
