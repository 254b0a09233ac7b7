// The crystal of a data set: cell parameters, direct and reciprocal basis,
// and the space group in use with its complete operator list.
#pragma once

#include <cstddef>

#include "base/MatrixD.h"
#include "base/Vector.h"

class UnitCell {
public:
  UnitCell();
  ~UnitCell();
  UnitCell(const UnitCell&) = delete;
  UnitCell& operator=(const UnitCell&) = delete;

  // Back to P 1 with a unit cell; both bases become identity matrices.
  void InitCell(int dimension);
  // 1 triclinic ... 7 cubic, 8 rhombohedral; 0 for a number outside 1-230.
  int CrystalSystemCode() const;

  // Selects entry (number, setting) of the table. Returns the cell's number;
  // 0 when the pair names no table entry (the cell then falls back to P 1).
  int SetGroup(int number, int setting);
  // Returns the number found, or 0 when the symbol is not in the table.
  int SetGroupBySymbol(const char* text, int setting);
  // As SetGroupBySymbol, but takes origin choice 2 where a group has two.
  int SetGroupBySymbolOrigin2(const char* text);
  // Identifies the group from an explicit list of Matrix4D operators; 0 means
  // a custom group, whose operator list then is the (deduplicated) given list.
  int MatchOperators(VectorBase& operators);

  void BuildOperators();
  void BuildRepresentatives();

  // Writes "<lattice letter> <Laue class>" (e.g. "P 2/m") into buffer and
  // returns buffer.
  const char* LaueSymbol(char* buffer, size_t size) const;

  // Direct basis from a, b, c (angstrom), alpha, beta, gamma (degrees).
  // Returns false, leaving the basis unchanged, when the six values describe
  // no cell. The reciprocal basis is the caller's to refresh.
  bool ComputeBasis(const float parameters[6]);
  // Stores the six parameters and refreshes both bases; false (parameters
  // stored, bases unchanged) when they describe no cell.
  bool SetCellParameters(const float parameters[6]);
  // Symmetry-compatible voxel divisions near the given spacing (angstrom).
  void GridDivisions(int divisions[3], double spacing) const;

  unsigned char centrosymmetric_ = 0;
  int latticePoints_ = 1;
  char symbol_[24] = {0};
  int number_ = 1;
  int setting_ = 1;
  int systemCode_ = 1;
  VectorBase operators_;        // Matrix4D
  VectorBase representatives_;  // Matrix4D
  float cell_[6] = {1, 1, 1, 90, 90, 90};
  float cellSigma_[6] = {0, 0, 0, 0, 0, 0};
  MatrixDD basis_;            // columns a, b, c in a Cartesian frame
  MatrixDD reciprocalBasis_;  // inverse of basis_: rows a*, b*, c*
  int flags_ = 0;             // bit kMagneticGroupFlag: a magnetic group

private:
  // Takes entry (number, position + 1) for an older e-glide symbol.
  bool SelectOldSymbol(int number, int position);
};
