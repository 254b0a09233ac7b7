#include "analysis/DensityGridReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "engine/MemoryBudget.h"
#include "output/LittleEndianFile.h"
#include "run/PathOperations.h"

namespace {

constexpr int kTitleBytes = 80;
// No space group has more operations (centring included).
constexpr int kMaxOperations = 192;
constexpr int kMaxCentringVectors = 8;
constexpr int kWordsPerOperation = 12;
// Head room for the rest of the process, as the engine's budget keeps.
constexpr double kUsableMemoryFraction = 0.9;
constexpr double kGigabyte = 1e9;
constexpr size_t kMessageLength = 200;
// No crystal has a lattice period or a spacing of lattice planes below this
// (angstrom); a smaller cell is a damaged header, and its maxima would have
// lattice images without number within a bond's reach.
constexpr double kShortestLatticePeriod = 1.0;
// Centring translations are halves and thirds; the face-centred lattice has
// the most lattice points per cell.
constexpr int kMaxLatticePoints = 4;
// Cell parameters are stored as float32 and rounded by the user: an
// operation keeps the metric when W^T G W matches G within this fraction of
// the lengths involved (about a 1 % length or a 1 degree angle).
constexpr double kMetricTolerance = 0.02;

struct Header {
  std::int32_t extraBytes = 0;
  std::int32_t symmetryFlag = 0;
  std::int32_t valuesPerVoxel = 0;
  std::int32_t n[3] = {0, 0, 0};
  std::int32_t nasym = 0;
  double cell[6] = {0, 0, 0, 0, 0, 0};
};

bool ReadHeader(LittleEndianReader& in, Header& h, std::string& title, std::string& problem) {
  std::int32_t words[4], ignored;
  for (std::int32_t& w : words)
    if (!in.Int(w)) return (problem = "the file ends inside its header"), false;
  h.extraBytes = words[3];
  if (h.extraBytes < 0 || h.extraBytes > in.Remaining())
    return (problem = "the header's byte count is wrong"), false;
  char text[kTitleBytes + 1] = {};
  if (!in.Skip(h.extraBytes) || !in.Bytes(text, kTitleBytes) || !in.Int(ignored) || !in.Int(h.symmetryFlag) ||
      !in.Int(h.valuesPerVoxel) || !in.Int(ignored) || !in.Int(h.n[0]) || !in.Int(h.n[1]) || !in.Int(h.n[2]) ||
      !in.Int(h.nasym))
    return (problem = "the file ends inside its header"), false;
  title = text;
  for (double& p : h.cell) {
    float value;
    if (!in.Float(value)) return (problem = "the file ends inside its header"), false;
    p = value;
  }
  return true;
}

// Refused before anything is allocated: the values of the file and what the
// analysis adds per voxel (interpolant, basin labels and marks) must fit.
bool FitsInMemory(long long cellVoxels, int valuesPerVoxel, std::string& problem) {
  const double needed = static_cast<double>(cellVoxels) * DensityAnalysisBytesPerVoxel(valuesPerVoxel);
  const double available = AvailableMemoryBytes();
  if (available <= 0.0 || needed <= kUsableMemoryFraction * available) return true;
  char text[kMessageLength];
  std::snprintf(text, sizeof text,
                "the analysis of its grid needs about %.3g GB of memory; this machine allows %.3g GB",
                needed / kGigabyte, available / kGigabyte);
  problem = text;
  return false;
}

bool CheckHeader(const Header& h, std::string& problem) {
  if (h.symmetryFlag != 0 && h.symmetryFlag != 1) return (problem = "the symmetry flag is neither 0 nor 1"), false;
  if (h.valuesPerVoxel != 1 && h.valuesPerVoxel != 2)
    return (problem = "the number of values per voxel is neither 1 nor 2"), false;
  long long cellVoxels = 1;
  for (std::int32_t n : h.n) {
    if (n < 1 || n > kMaxFileGridDivisions) return (problem = "the grid divisions are out of range"), false;
    cellVoxels *= n;
  }
  if (cellVoxels > kMaxCellVoxels) return (problem = "the grid is too large"), false;
  if (h.nasym < 1 || h.nasym > cellVoxels) return (problem = "the number of records does not fit the grid"), false;
  if (h.symmetryFlag == 0 && h.nasym != cellVoxels)
    return (problem = "a file without symmetry must hold every voxel of the cell"), false;
  return FitsInMemory(cellVoxels, h.valuesPerVoxel, problem);
}

int Determinant(const int w[9]) {
  return w[0] * (w[4] * w[8] - w[5] * w[7]) - w[1] * (w[3] * w[8] - w[5] * w[6]) +
         w[2] * (w[3] * w[7] - w[4] * w[6]);
}

// An operation can act on the grid only if it mixes axes of equal divisions.
bool SuitsGrid(const IntegerOperation& op, const int n[3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (op.w[3 * r + c] != 0 && n[r] != n[c]) return false;
  const int det = Determinant(op.w);
  return det == 1 || det == -1;
}

bool SameOperation(const IntegerOperation& a, const IntegerOperation& b) {
  return std::equal(a.w, a.w + 9, b.w) && std::equal(a.t, a.t + 3, b.t);
}

// a after b on the grid: rotation wa wb, translation wa tb + ta (mod n).
IntegerOperation Product(const IntegerOperation& a, const IntegerOperation& b, const int n[3]) {
  IntegerOperation p{};
  for (int r = 0; r < 3; ++r) {
    long t = a.t[r];
    for (int k = 0; k < 3; ++k) {
      t += static_cast<long>(a.w[3 * r + k]) * b.t[k];
      for (int c = 0; c < 3; ++c) p.w[3 * r + c] += a.w[3 * r + k] * b.w[3 * k + c];
    }
    p.t[r] = static_cast<int>(((t % n[r]) + n[r]) % n[r]);
  }
  return p;
}

// One number per operation: the nine elements (each -1, 0 or 1) and the
// three translations (each below kMaxFileGridDivisions), for a sorted list.
std::uint64_t OperationKey(const IntegerOperation& op) {
  std::uint64_t key = 0;
  for (int w : op.w) key = key * 3 + static_cast<std::uint64_t>(w + 1);
  for (int t : op.t) key = key * kMaxFileGridDivisions + static_cast<std::uint64_t>(t);
  return key;
}

// Operations that are not a group would map voxels outside the asymmetric
// unit's orbits: every product must be among them.
bool FormGroup(const std::vector<IntegerOperation>& ops, const int n[3], std::string& problem) {
  std::vector<std::uint64_t> keys;
  keys.reserve(ops.size());
  for (const IntegerOperation& op : ops) keys.push_back(OperationKey(op));
  std::sort(keys.begin(), keys.end());
  for (size_t i = 0; i < ops.size(); ++i)
    for (size_t j = 0; j < ops.size(); ++j) {
      const IntegerOperation p = Product(ops[i], ops[j], n);
      // Elements beyond -1..1 belong to no listed operation (nor fit a key).
      const bool listable = std::all_of(p.w, p.w + 9, [](int w) { return w >= -1 && w <= 1; });
      if (listable && std::binary_search(keys.begin(), keys.end(), OperationKey(p))) continue;
      problem = "the symmetry operations are not a group (the product of operations " + std::to_string(i + 1) +
                " and " + std::to_string(j + 1) + " is not among them)";
      return false;
    }
  return true;
}

bool IsCentringComponent(int t, int n) { return t == 0 || 2 * t == n || 3 * t == n || 3 * t == 2 * n; }

// Pure translations must be lattice centrings: otherwise a small file could
// claim a cell of many copies of its records.
bool CheckCentrings(const std::vector<IntegerOperation>& ops, const int n[3], std::string& problem) {
  const int unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int latticePoints = 0;
  for (const IntegerOperation& op : ops) {
    if (!std::equal(op.w, op.w + 9, unit)) continue;
    ++latticePoints;
    for (int r = 0; r < 3; ++r)
      if (!IsCentringComponent(op.t[r], n[r]))
        return (problem =
                    "a pure translation among the symmetry operations is no lattice centring "
                    "(its components must be 0, 1/2, 1/3 or 2/3)"),
               false;
  }
  if (latticePoints > kMaxLatticePoints)
    return (problem = "the symmetry operations hold " + std::to_string(latticePoints) +
                      " lattice translations; no centred lattice has more than " +
                      std::to_string(kMaxLatticePoints)),
           false;
  return true;
}

// Every operation must keep the lengths and angles of the cell: W^T G W = G.
bool CheckMetric(const std::vector<IntegerOperation>& ops, const CellGeometry& geometry, std::string& problem) {
  double g[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      g[i][j] = 0.0;
      for (int k = 0; k < 3; ++k) g[i][j] += geometry.orth[k][i] * geometry.orth[k][j];
    }
  for (size_t o = 0; o < ops.size(); ++o) {
    const int* w = ops[o].w;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double kept = 0.0;
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) kept += w[3 * k + i] * g[k][l] * w[3 * l + j];
        if (std::fabs(kept - g[i][j]) > kMetricTolerance * std::sqrt(g[i][i] * g[j][j]))
          return (problem = "symmetry operation " + std::to_string(o + 1) +
                            " does not keep the cell's lengths and angles (the cell does not suit the symmetry)"),
                 false;
      }
  }
  return true;
}

// The lattice periods and the spacings of the lattice planes.
bool CellIsLargeEnough(const CellGeometry& geometry) {
  for (int k = 0; k < 3; ++k) {
    const double* row = geometry.frac[k];
    const double reciprocal = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    if (geometry.cell[k] < kShortestLatticePeriod || !(reciprocal * kShortestLatticePeriod <= 1.0)) return false;
  }
  return true;
}

bool ReadOperations(LittleEndianReader& in, const int n[3], std::vector<IntegerOperation>& ops,
                    std::string& problem) {
  std::int32_t nsym = 0, reserved = 0, ncen = 0;
  if (!in.Int(nsym) || !in.Int(reserved) || !in.Int(ncen))
    return (problem = "the file ends in its symmetry block"), false;
  if (nsym < 1 || nsym > kMaxOperations || ncen < 0 || ncen > kMaxCentringVectors)
    return (problem = "the symmetry block's counts are out of range"), false;
  std::vector<IntegerOperation> listed(static_cast<size_t>(nsym));
  for (IntegerOperation& op : listed) {
    std::int32_t words[kWordsPerOperation];
    for (std::int32_t& w : words)
      if (!in.Int(w)) return (problem = "the file ends in its symmetry block"), false;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) {
        if (words[3 * c + r] < -1 || words[3 * c + r] > 1)
          return (problem = "a symmetry operation is not crystallographic"), false;
        op.w[3 * r + c] = words[3 * c + r];
      }
    for (int r = 0; r < 3; ++r) op.t[r] = static_cast<int>(((words[9 + r] % n[r]) + n[r]) % n[r]);
    if (!SuitsGrid(op, n)) return (problem = "a symmetry operation does not suit the grid"), false;
  }
  // Operations with the centring vectors added (the writer's single vector
  // is zero and adds nothing).
  ops.clear();
  const IntegerOperation identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
  ops.push_back(identity);
  std::vector<std::array<int, 3>> centrings;
  for (std::int32_t k = 0; k < ncen; ++k) {
    std::array<int, 3> v;
    for (int r = 0; r < 3; ++r) {
      std::int32_t word;
      if (!in.Int(word)) return (problem = "the file ends in its symmetry block"), false;
      v[static_cast<size_t>(r)] = static_cast<int>(((word % n[r]) + n[r]) % n[r]);
    }
    centrings.push_back(v);
  }
  if (centrings.empty()) centrings.push_back({0, 0, 0});
  for (const std::array<int, 3>& centring : centrings)
    for (IntegerOperation op : listed) {
      for (int r = 0; r < 3; ++r) op.t[r] = (op.t[r] + centring[static_cast<size_t>(r)]) % n[r];
      bool known = false;
      for (const IntegerOperation& other : ops) known = known || SameOperation(op, other);
      if (!known) ops.push_back(op);
    }
  // With the centrings no group has more operations either; more would let
  // a small file claim a huge cell.
  if (ops.size() > static_cast<size_t>(kMaxOperations))
    return (problem = "the symmetry block holds more operations than any space group"), false;
  return CheckCentrings(ops, n, problem) && FormGroup(ops, n, problem);
}

// The records into the cell: every image of a record's voxel takes its
// values. A voxel that no record reaches stays NaN and is caught after.
bool ReadRecords(LittleEndianReader& in, const Header& h, DensityGridFile& file, std::string& problem) {
  const bool indexed = h.symmetryFlag == 1;
  const std::int64_t recordBytes = 4 * ((indexed ? 1 : 0) + static_cast<std::int64_t>(h.valuesPerVoxel));
  if (in.Remaining() < recordBytes * h.nasym)
    return (problem = "the file ends before its last voxel record"), false;
  const int* n = file.first.n;
  const float unset = std::numeric_limits<float>::quiet_NaN();
  file.first.values.assign(file.first.Count(), unset);
  if (h.valuesPerVoxel == 2) file.second.values.assign(file.first.Count(), unset);
  const std::vector<IntegerOperation>& ops = file.first.operations;
  for (std::int32_t k = 0; k < h.nasym; ++k) {
    int xyz[3];
    if (indexed) {
      std::int32_t index;
      in.Int(index);
      const std::int64_t rows = static_cast<std::int64_t>(n[0]) + 1, planes = rows * (n[1] + 1);
      xyz[0] = static_cast<int>(index % rows);
      xyz[1] = static_cast<int>((index % planes) / rows);
      xyz[2] = static_cast<int>(index / planes);
      if (index < 0 || xyz[0] >= n[0] || xyz[1] >= n[1] || xyz[2] >= n[2])
        return (problem = "a voxel index lies outside the grid"), false;
    } else {
      file.first.Coordinates(static_cast<size_t>(k), xyz);
    }
    float value[2] = {0.0f, 0.0f};
    for (int v = 0; v < h.valuesPerVoxel; ++v) {
      in.Float(value[v]);
      if (!std::isfinite(value[v])) return (problem = "the file holds densities that are not finite"), false;
    }
    for (const IntegerOperation& op : ops) {
      int image[3];
      MapVoxel(op, n, xyz[0], xyz[1], xyz[2], image);
      const size_t cell = file.first.Index(image[0], image[1], image[2]);
      // Each orbit has one record: a voxel met again with another value
      // means records that are not the asymmetric unit (shifted bytes).
      if (!std::isnan(file.first.values[cell]) && file.first.values[cell] != value[0])
        return (problem = "two records give one voxel different values"), false;
      file.first.values[cell] = value[0];
      if (h.valuesPerVoxel == 2) file.second.values[cell] = value[1];
    }
  }
  for (float v : file.first.values)
    if (std::isnan(v)) return (problem = "the records do not cover the unit cell"), false;
  if (in.Remaining() != 0)
    return (problem =
                "the file is " + std::to_string(in.Remaining()) + " bytes longer than its header and records say"),
           false;
  return true;
}

}  // namespace

bool ReadDensityGridFile(const std::string& path, DensityGridFile& file, std::string& problem) {
  // Only regular files: a pipe or device could block for ever.
  std::FILE* handle = IsRegularFile(path) ? std::fopen(path.c_str(), "rb") : nullptr;
  if (handle == nullptr) return (problem = "the file cannot be opened"), false;
  LittleEndianReader in(handle);
  Header h;
  if (!ReadHeader(in, h, file.title, problem) || !CheckHeader(h, problem)) return false;
  DensityGrid& grid = file.first;
  for (int k = 0; k < 3; ++k) grid.n[k] = h.n[k];
  if (!MakeCellGeometry(h.cell, grid.geometry)) return (problem = "the cell parameters describe no cell"), false;
  if (!CellIsLargeEnough(grid.geometry))
    return (problem = "the cell is too small (a lattice period or plane spacing below 1 A)"), false;
  if (h.symmetryFlag == 1) {
    if (!ReadOperations(in, grid.n, grid.operations, problem) ||
        !CheckMetric(grid.operations, grid.geometry, problem))
      return false;
    // The records cannot cover the cell when the orbits are too few.
    if (static_cast<long long>(h.nasym) * static_cast<long long>(grid.operations.size()) <
        static_cast<long long>(grid.Count()))
      return (problem = "the records are too few to cover the unit cell"), false;
  } else {
    grid.operations = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}}};
  }
  file.valuesPerVoxel = h.valuesPerVoxel;
  if (h.valuesPerVoxel == 2) {
    for (int k = 0; k < 3; ++k) file.second.n[k] = grid.n[k];
    file.second.geometry = grid.geometry;
    file.second.operations = grid.operations;
  }
  return ReadRecords(in, h, file, problem);
}
