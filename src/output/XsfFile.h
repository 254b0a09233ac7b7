// XCrySDen structure files (.xsf) holding the cell and one 3-D data grid
// per density channel.
#pragma once

#include <string>
#include <vector>

#include "output/CellDensity.h"

struct NamedDensity {
  std::string name;  // data-grid name: letters, digits and "_"
  const CellDensity* density;
};

// An atom of the PRIMCOORD block.
struct XsfAtom {
  int atomicNumber = 0;  // 0: the dummy atom X
  double fract[3] = {0, 0, 0};
};

// Writes a CRYSTAL with its PRIMVEC (a along x, b in the x-y plane), the
// PRIMCOORD block of `atoms` (Cartesian positions; without atoms the one
// dummy atom X at the origin, since readers such as ASE and XCrySDen refuse
// a crystal without the block) and one periodic general grid per channel
// (N+1 points per axis, the last plane repeating the first), values as
// "%.9g" so that they read back as the same floats. The space-group number
// is given in a leading comment. False (after "Failed to write PATH") when
// the file cannot be written.
bool WriteXsfFile(const std::string& path, const std::vector<NamedDensity>& channels,
                  const std::vector<XsfAtom>& atoms = {});

// Cartesian cell vectors (rows a, b, c) of the six cell parameters.
void CellVectors(const float cell[6], double vectors[3][3]);
