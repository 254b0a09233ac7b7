/*
 * Builds test densities without running the solver. ExpandAtoms completes a set of Gaussian atoms
 * under the symmetry operators, ProcrystalGrid samples their density on a grid through
 * ProcrystalSampler, and WriteGridFile stores that grid as a .pgrid byte image of the asymmetric
 * unit found by WalkAsymmetricUnit. Operator translations are turned into grid steps by scaling
 * with the grid size and rounding. Words go out as little-endian 4-byte values, and ReadBytes and
 * WriteBytes let tests inspect or alter the files.
 */
#include "AnalysisFixtures.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "chemistry/ProcrystalDensity.h"
#include "output/DensityFile.h"

namespace analysis_test {

namespace {

// Core and shell of every atom: weight fraction and b (A^2); with the
// displacement U below the standard deviations are 0.21 and 0.46 A.
constexpr double kCoreFraction = 0.4, kCoreB = 2.0, kShellB = 15.0;
// Isotropic displacement applied to every sampled atom on top of its Gaussian terms.
constexpr double kUIso = 0.02;

void PutInt(std::vector<char>& out, std::int32_t v) {
  // Least significant byte first. The unsigned cast keeps the shift defined for negatives, so -1
  // becomes four 0xFF bytes.
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF));
}

void PutFloat(std::vector<char>& out, float f) {
  std::int32_t v;
  // memcpy copies the float's bit pattern without type punning.
  std::memcpy(&v, &f, 4);
  PutInt(out, v);
}

}  // namespace

std::vector<FractionalOperation> MonoclinicOperations() {
  return {{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}},
          {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 0}},
          {{-1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 0, 0}},
          {{1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0}}};
}

std::vector<GaussianAtom> ExpandAtoms(const std::vector<GaussianAtom>& atoms,
                                      const std::vector<FractionalOperation>& ops) {
  std::vector<GaussianAtom> cell;
  for (const GaussianAtom& atom : atoms)
    for (const FractionalOperation& op : ops) {
      GaussianAtom copy = atom;
      for (int r = 0; r < 3; ++r) {
        double v = op.t[r];
        for (int c = 0; c < 3; ++c) v += op.w[3 * r + c] * atom.fract[c];
        // v - floor(v) wraps into [0,1), so -0.25 becomes 0.75.
        copy.fract[r] = v - std::floor(v);
      }
      bool known = false;
      for (const GaussianAtom& other : cell) {
        double d = 0.0;
        for (int k = 0; k < 3; ++k) {
          const double x = copy.fract[k] - other.fract[k];
          // Per-axis distance to the nearest lattice copy, so 0.995 and 0.001 differ by 0.006 and
          // count as one site.
          d = std::fmax(d, std::fabs(x - std::round(x)));
        }
        // The label must match too, and the first copy met is the one kept.
        known = known || (other.label == copy.label && d < 0.01);
      }
      if (!known) cell.push_back(copy);
    }
  return cell;
}

DensityGrid ProcrystalGrid(const double cell[6], const int n[3], const std::vector<GaussianAtom>& cellAtoms,
                           const std::vector<FractionalOperation>& ops) {
  std::vector<ScatteringAtom> scatterers;
  for (const GaussianAtom& a : cellAtoms) {
    ScatteringAtom s;
    s.atom.label = a.label;
    for (int k = 0; k < 3; ++k) s.atom.fract[k] = a.fract[k];
    s.atom.uIso = kUIso;
    s.terms = {{kCoreFraction * a.electrons, kCoreB}, {(1.0 - kCoreFraction) * a.electrons, kShellB}};
    scatterers.push_back(s);
  }
  const ProcrystalSampler sampler(scatterers, cell, n);
  DensityGrid grid;
  for (int k = 0; k < 3; ++k) grid.n[k] = n[k];
  MakeCellGeometry(cell, grid.geometry);
  for (const FractionalOperation& op : ops) {
    IntegerOperation g;
    for (int k = 0; k < 9; ++k) g.w[k] = op.w[k];
    // Translation in grid steps: 0.5 on a 24-point axis gives 12.
    for (int r = 0; r < 3; ++r) g.t[r] = static_cast<int>(std::lround(op.t[r] * n[r]));
    grid.operations.push_back(g);
  }
  grid.values.resize(grid.Count());
  const double volume = grid.VoxelVolume();
  std::vector<std::array<int, 3>> voxels;
  for (int z = 0; z < n[2]; ++z)
    for (int y = 0; y < n[1]; ++y)
      for (int x = 0; x < n[0]; ++x) voxels.push_back({x, y, z});
  const std::vector<double> contents = sampler.Contents(voxels);
  for (size_t k = 0; k < voxels.size(); ++k)
    grid.values[grid.Index(voxels[k][0], voxels[k][1], voxels[k][2])] = static_cast<float>(contents[k] / volume);
  return grid;
}

void WriteGridFile(const std::string& path, const DensityGrid& grid, const std::vector<FractionalOperation>& ops,
                   const std::vector<float>* second) {
  std::vector<IntegerOperation> integer;
  for (const FractionalOperation& op : ops) {
    IntegerOperation g;
    for (int k = 0; k < 9; ++k) g.w[k] = op.w[k];
    for (int r = 0; r < 3; ++r) g.t[r] = static_cast<int>(std::lround(op.t[r] * grid.n[r]));
    integer.push_back(g);
  }
  AsymmetricUnit unit;
  WalkAsymmetricUnit(integer, grid.n, unit);
  // A single operator writes no symmetry block and no per-record voxel indices.
  const bool symmetric = ops.size() > 1;
  std::vector<char> out;
  for (std::int32_t w : {3, 0, 0, 0}) PutInt(out, w);
  char title[80] = "analysis test";
  out.insert(out.end(), title, title + 80);
  // The third word is 2 when a second channel is given and 1 otherwise. The last word is the
  // number of records written below.
  for (std::int32_t w : {1, symmetric ? 1 : 0, second ? 2 : 1, 3, grid.n[0], grid.n[1], grid.n[2], unit.Count()})
    PutInt(out, w);
  for (double p : grid.geometry.cell) PutFloat(out, static_cast<float>(p));
  if (symmetric) {
    PutInt(out, static_cast<std::int32_t>(ops.size()));
    PutInt(out, 0);
    PutInt(out, 1);
    for (const FractionalOperation& op : ops) {
      // The rotation is written column by column, the transpose of the row-major w.
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) PutInt(out, op.w[3 * r + c]);
      // floor(t*n + 0.5) gives the same result as the lround used for the grid operations when the
      // translation is non-negative.
      for (int r = 0; r < 3; ++r) PutInt(out, static_cast<std::int32_t>(std::floor(op.t[r] * grid.n[r] + 0.5)));
    }
    for (int k = 0; k < 3; ++k) PutInt(out, 0);
  }
  for (int k = 0; k < unit.Count(); ++k) {
    const int* xyz = &unit.coords[3 * static_cast<size_t>(k)];
    const size_t cell = grid.Index(xyz[0], xyz[1], xyz[2]);
    if (symmetric) PutInt(out, static_cast<std::int32_t>(DensityVoxelIndex(xyz[0], xyz[1], xyz[2], grid.n)));
    PutFloat(out, grid.values[cell]);
    if (second) PutFloat(out, (*second)[cell]);
  }
  WriteBytes(path, out);
}

std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty vector, because the failed stream yields no characters.
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace analysis_test
