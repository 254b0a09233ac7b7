// Densities built in code for the analysis tests: procrystals of Gaussian
// atoms on a grid with symmetry, and .pgrid files written from them in the
// layout the program writes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "analysis/DensityGrid.h"

namespace analysis_test {

// An atom of two spherical Gaussians (a narrow core and a wide shell);
// `electrons` is the integral of its density.
struct GaussianAtom {
  std::string label;
  double fract[3];
  double electrons;
};

// Fractional operators as "x,y,z" style rows: rotation (row-major) and
// translation.
struct FractionalOperation {
  int w[9];
  double t[3];
};

// P 1 2/m 1: x,y,z; -x,y,-z; -x,-y,-z; x,-y,z.
std::vector<FractionalOperation> MonoclinicOperations();

// Every symmetry copy of the atoms in the cell (copies closer than 0.01 in
// fractional units are one).
std::vector<GaussianAtom> ExpandAtoms(const std::vector<GaussianAtom>& atoms,
                                      const std::vector<FractionalOperation>& ops);

// The procrystal of `cellAtoms` sampled at the grid points, content per
// cubic angstrom, with the grid operations of `ops`.
DensityGrid ProcrystalGrid(const double cell[6], const int n[3], const std::vector<GaussianAtom>& cellAtoms,
                           const std::vector<FractionalOperation>& ops);

// Writes the grid (and an optional second channel) as the program writes a
// .pgrid: the symmetry block and indexed records of the asymmetric unit when
// there is more than one operation.
void WriteGridFile(const std::string& path, const DensityGrid& grid, const std::vector<FractionalOperation>& ops,
                   const std::vector<float>* second = nullptr);

// The bytes of a file, and writing them back.
std::vector<char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<char>& bytes);

}  // namespace analysis_test
