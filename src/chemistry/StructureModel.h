// A structure model read from a small-molecule CIF: the cell and every atom
// of the unit cell (the listed sites with their symmetry copies).
#pragma once

#include <string>
#include <vector>

struct ModelAtom {
  std::string label;
  std::string element;  // chemical symbol, e.g. "Si" (charges dropped)
  double fract[3] = {0, 0, 0};
  double occupancy = 1.0;
  bool anisotropic = false;
  double uIso = 0.0;  // A^2, isotropic atoms
  // Anisotropic atoms: U* = N U N (N = diag(a*, b*, c*)), the displacement
  // tensor on the fractional axes: 11, 22, 33, 12, 13, 23.
  double uStar[6] = {0, 0, 0, 0, 0, 0};
};

struct StructureModel {
  double cell[6] = {1, 1, 1, 90, 90, 90};
  std::string symmetrySource;  // where the operators came from, for the log
  int operatorCount = 1;
  int listedSites = 0;
  std::vector<ModelAtom> atoms;  // every atom of the cell
};

// Reads the first data block with atom sites. The operators come from the
// symop loop (_space_group_symop_operation_xyz or _symmetry_equiv_pos_as_xyz),
// else from the Hermann-Mauguin symbol, else from the space-group number;
// without any of them the model is taken as P 1 (and `problem` says so).
// Symmetry copies closer than 0.02 A to an earlier copy of the same site are
// one atom (the occupancy is the chemical one, as CIF gives it). Returns
// false with the reason in `problem` when the file cannot be used.
bool ReadStructureModel(const std::string& path, StructureModel& model, std::string& problem);

// Whether a model's cell is the cell of a density or data set: lengths
// within 1 %, angles within 1 degree.
bool CellsAgree(const double modelCell[6], const double cell[6]);
