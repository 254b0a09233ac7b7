// Time to build a model prior: the procrystal density of N atoms of silicon
// (X-ray form factor, Uiso 0.0058 A^2) on jittered lattice sites of a
// cubic P 1 cell, every voxel of the grid, and the overlap check of the
// same atoms. Run on one core for the figures of bench/README.md:
//   OMP_NUM_THREADS=1 build/bench/bench_prior [atoms cell_length grid] ...
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "chemistry/ProcrystalDensity.h"
#include "chemistry/SiteOverlap.h"
#include "chemistry/StructureModel.h"

namespace {

// The form factor of silicon (the five Gaussians and the constant).
const std::vector<ScatteringTerm> kSilicon = {
    {6.2915, 2.4386}, {3.0353, 32.3337}, {1.9891, 0.6785}, {1.541, 81.6937}, {1.1407, 0.0}};
constexpr double kSiliconElectrons = 13.9976;  // the weights' sum
constexpr double kUIso = 0.0058;
// Sites move by at most this fraction of the lattice spacing.
constexpr double kJitter = 0.05;

struct Case {
  int atoms;
  double length;  // cubic cell, angstrom
  int grid;       // voxels along each axis
};

// The cases: 300 and 10,000 sites on the silicon example's 48^3
// grid (10,000 atoms need a cell of 13 A to stay 0.5 A apart), and 10,000
// atoms at silicon's density on a 256^3 grid.
const Case kDefaultCases[] = {{300, 5.4309, 48}, {10000, 13.0, 48}, {10000, 58.5, 256}};

double Jitter(unsigned& state) {
  state = state * 1664525u + 1013904223u;
  return kJitter * (2.0 * (state >> 8) / 16777216.0 - 1.0);
}

StructureModel JitteredLattice(const Case& c) {
  StructureModel model;
  for (int k = 0; k < 3; ++k) model.cell[k] = c.length;
  const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(c.atoms))));
  unsigned state = 12345u;
  for (int n = 0; n < c.atoms; ++n) {
    ModelAtom atom;
    atom.label = "Si" + std::to_string(n + 1);
    atom.element = "Si";
    atom.uIso = kUIso;
    const int index[3] = {n % side, (n / side) % side, n / (side * side)};
    for (int k = 0; k < 3; ++k) atom.fract[k] = (index[k] + 0.5 + Jitter(state)) / side;
    model.atoms.push_back(atom);
  }
  return model;
}

void Run(const Case& c) {
  const StructureModel model = JitteredLattice(c);
  std::string problem;
  bool apart = false;
  const double checkSeconds = bench::Best(1, [&] { apart = AtomsApart(model, problem); });
  std::vector<ScatteringAtom> atoms;
  for (const ModelAtom& atom : model.atoms) atoms.push_back({atom, kSilicon});
  const double cell[6] = {c.length, c.length, c.length, 90.0, 90.0, 90.0};
  const int grid[3] = {c.grid, c.grid, c.grid};
  std::vector<std::array<int, 3>> voxels;
  for (int z = 0; z < c.grid; ++z)
    for (int y = 0; y < c.grid; ++y)
      for (int x = 0; x < c.grid; ++x) voxels.push_back({x, y, z});
  double total = 0.0;
  const std::clock_t cpuStart = std::clock();
  const double seconds = bench::Best(1, [&] {
    const ProcrystalSampler sampler(atoms, cell, grid);
    for (double v : sampler.Contents(voxels)) total += v;
  });
  // The processor time tells the work apart from a busy machine's waiting.
  const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  std::printf(
      "%6d atoms  cell %6.2f A  grid %3d^3  prior %7.2f s wall, %7.2f s processor (%.2f ms per atom)  "
      "overlap check %.3f s%s  sum %.3f of %.3f\n",
      c.atoms, c.length, c.grid, seconds, cpuSeconds, 1e3 * cpuSeconds / c.atoms, checkSeconds,
      apart ? "" : " (overlap!)", total, c.atoms * kSiliconElectrons);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%d threads\n", omp_get_max_threads());
  if (argc >= 4) {
    for (int k = 1; k + 2 < argc; k += 3) Run({std::atoi(argv[k]), std::atof(argv[k + 1]), std::atoi(argv[k + 2])});
    return 0;
  }
  for (const Case& c : kDefaultCases) Run(c);
  return 0;
}
