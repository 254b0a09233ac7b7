/*
 * Writes an XCrySDen .xsf file through a WholeFile, so the target changes only when Commit
 * succeeds. WriteXsfFile derives Cartesian cell vectors from the first channel's cell with
 * CellVectors and uses them three times: as PRIMVEC, to turn atom fractions into positions in
 * WriteAtoms, and as the spanning vectors of every channel's grid in WriteGrid. Each grid is
 * written periodic, N+1 points per axis with the last point wrapped back to index 0.
 */
#include "output/XsfFile.h"

#include <cmath>
#include <cstdio>

#include "output/WholeFile.h"

namespace {

constexpr int kValuesPerLine = 6;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

void WriteVectors(std::FILE* file, const double v[3][3]) {
  for (int r = 0; r < 3; ++r) std::fprintf(file, "  %.9f %.9f %.9f\n", v[r][0], v[r][1], v[r][2]);
}

// A general grid: the points 0..N of each axis, point N being point 0.
void WriteGrid(std::FILE* file, const NamedDensity& channel, const double vectors[3][3]) {
  const CellDensity& d = *channel.density;
  std::fprintf(file, " BEGIN_DATAGRID_3D_%s\n", channel.name.c_str());
  // A grid of 48 along x is written as 49 points; x = 48 reads value 48 % 48 = 0.
  std::fprintf(file, "  %d %d %d\n", d.grid[0] + 1, d.grid[1] + 1, d.grid[2] + 1);
  std::fprintf(file, "  0.0 0.0 0.0\n");
  WriteVectors(file, vectors);
  long written = 0;
  for (int z = 0; z <= d.grid[2]; ++z)
    for (int y = 0; y <= d.grid[1]; ++y)
      for (int x = 0; x <= d.grid[0]; ++x) {
        const float value = d.values[d.Index(x % d.grid[0], y % d.grid[1], z % d.grid[2])];
        // Six values to a line: a 49 x 49 x 49 grid has 117649 values, 117649 % 6 = 1, so the last
        // line holds one value and the newline after the loop ends it.
        std::fprintf(file, ++written % kValuesPerLine == 0 ? " %.9g\n" : " %.9g", static_cast<double>(value));
      }
  if (written % kValuesPerLine != 0) std::fputc('\n', file);
  std::fprintf(file, " END_DATAGRID_3D\n");
}

// Positions in Cartesian angstrom: fractions times the rows a, b, c.
void WriteAtoms(std::FILE* file, const std::vector<XsfAtom>& atoms, const double vectors[3][3]) {
  const std::vector<XsfAtom> dummy(1);
  const std::vector<XsfAtom>& listed = atoms.empty() ? dummy : atoms;
  std::fprintf(file, "PRIMCOORD\n %zu 1\n", listed.size());
  for (const XsfAtom& atom : listed) {
    double r[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
      for (int axis = 0; axis < 3; ++axis) r[k] += atom.fract[axis] * vectors[axis][k];
    std::fprintf(file, " %3d %.9f %.9f %.9f\n", atom.atomicNumber, r[0], r[1], r[2]);
  }
}

}  // namespace

void CellVectors(const float cell[6], double vectors[3][3]) {
  const double a = cell[0], b = cell[1], c = cell[2];
  const double ca = std::cos(cell[3] * kDegree), cb = std::cos(cell[4] * kDegree);
  const double cg = std::cos(cell[5] * kDegree), sg = std::sin(cell[5] * kDegree);
  const double cx = c * cb, cy = c * (ca - cb * cg) / sg;
  // fmax keeps rounding on a nearly flat cell from taking the root of a negative number; a cubic
  // cell of 5 gives cx = cy = 0 and cz = 5.
  const double cz = std::sqrt(std::fmax(0.0, c * c - cx * cx - cy * cy));
  const double rows[3][3] = {{a, 0.0, 0.0}, {b * cg, b * sg, 0.0}, {cx, cy, cz}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) vectors[r][k] = rows[r][k];
}

bool WriteXsfFile(const std::string& path, const std::vector<NamedDensity>& channels,
                  const std::vector<XsfAtom>& atoms) {
  WholeFile out(path);
  // With no channels nothing is created, no message is printed and the target stays as it was.
  if (channels.empty() || !out.Open()) return false;
  std::FILE* file = out.Stream();
  // Every channel is drawn in the first channel's cell.
  const CellDensity& first = *channels.front().density;
  double vectors[3][3];
  CellVectors(first.cell, vectors);
  std::fprintf(file, "# OSKA MEM density, content per cubic angstrom\n");
  std::fprintf(file, "# cell %.6f %.6f %.6f %.6f %.6f %.6f\n", first.cell[0], first.cell[1], first.cell[2],
               first.cell[3], first.cell[4], first.cell[5]);
  std::fprintf(file, "# space group number %d\n", first.groupNumber);
  std::fprintf(file, "CRYSTAL\nPRIMVEC\n");
  WriteVectors(file, vectors);
  WriteAtoms(file, atoms, vectors);
  std::fprintf(file, "BEGIN_BLOCK_DATAGRID_3D\n oska_density\n");
  for (const NamedDensity& channel : channels) WriteGrid(file, channel, vectors);
  std::fprintf(file, "END_BLOCK_DATAGRID_3D\n");
  return out.Commit();
}
