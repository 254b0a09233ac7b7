// Density analysis benchmark: the whole analysis of a 128^3 P 1 density file
// (a procrystal of 32 Gaussian atoms) in a process of its own, with its peak
// memory against the density array, the time of each step in this process,
// and the grid dependence of the basin contents, near-grid against on-grid,
// from 48^3 to 96^3.
//
//   build/bench/bench_analysis [grid]      (default 128)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "AnalysisFixtures.h"
#include "BenchTiming.h"
#include "analysis/BaderBasins.h"
#include "analysis/BondCriticalPoints.h"
#include "analysis/ChannelAnalysis.h"
#include "analysis/DensityGridReader.h"
#include "analysis/GridMaxima.h"
#include "analysis/TricubicSpline.h"

using namespace analysis_test;

namespace {

// Cell lengths and angles shared by every structure here: the 32-atom file, the 8^3 baseline and
// the dense 64-atom set in GridDependence.
const double kCell[6] = {10.0, 11.0, 12.0, 90.0, 95.0, 90.0};
constexpr int kAtoms = 32;
constexpr double kClosest = 2.0;  // angstrom between atom centres
// The grid dependence is shown on a denser structure, whose zero-flux
// surfaces cut the grid at every angle through overlapping atoms.
constexpr int kDenseAtoms = 64;
// Below kClosest, so the 64 atoms overlap more than the 32 written to the density file.
constexpr double kDenseClosest = 1.4;

// Rejection sampling: each candidate gets three uniform fractional coordinates and is kept only if
// its minimal-image distance to every kept atom exceeds closest. A rejected candidate still uses
// up random numbers, and the loop runs until count atoms are kept.
std::vector<GaussianAtom> RandomAtoms(int count, double closest) {
  // The fixed seed gives the same atoms on every run, so timings and basin contents can be
  // compared between runs.
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Chosen by the number of atoms already kept, so atom X1 gets 6, X2 gets 8, X3 14, X4 26, and X5
  // starts again at 6.
  const double electrons[4] = {6.0, 8.0, 14.0, 26.0};
  CellGeometry geometry;
  MakeCellGeometry(kCell, geometry);
  std::vector<GaussianAtom> atoms;
  while (static_cast<int>(atoms.size()) < count) {
    GaussianAtom a{"X" + std::to_string(atoms.size() + 1),
                   {unit(random), unit(random), unit(random)},
                   electrons[atoms.size() % 4]};
    bool apart = true;
    double delta[3];
    // The && stops calling MinimalImage after the first neighbour that is too close; delta
    // receives the vector and is not read.
    for (const GaussianAtom& b : atoms) apart = apart && MinimalImage(geometry, a.fract, b.fract, delta) > closest;
    if (apart) atoms.push_back(a);
  }
  return atoms;
}

// Runs `oska path` and returns its wall time and peak resident memory (MB).
bool RunProgram(const std::string& binary, const std::string& path, double& seconds, double& peakMb) {
  // The wall time starts before fork, so it includes the fork and exec as well as the program's
  // run.
  const double start = bench::Seconds();
  const pid_t child = fork();
  if (child == 0) {
    // Standard output and input go to /dev/null so the program neither floods the table nor waits
    // for input; exit code 127 marks a child that could not start.
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "r", stdin)) _exit(127);
    execl(binary.c_str(), binary.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // Fails when fork failed or wait4 did not reap this child; wait4 also fills the resource usage
  // of that child alone.
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return false;
  seconds = bench::Seconds() - start;
  // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes.
  peakMb = usage.ru_maxrss / 1024.0;
  // seconds and peakMb are already set when the program exits with a nonzero status, but the
  // result is then false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each step is timed once, because Best with one repeat is a single timing. The order matters: the
// maxima found by the second step feed both basin partitions.
void StepTimes(const std::string& path) {
  DensityGridFile file;
  std::string problem;
  const double read = bench::Best(1, [&] { ReadDensityGridFile(path, file, problem); });
  DensityGrid& grid = file.first;
  std::vector<size_t> maxima;
  // The maxima are assigned inside the lambda so the later partitions see them.
  const double find = bench::Best(1, [&] { maxima = FindGridMaxima(grid); });
  const double nearGrid = bench::Best(1, [&] { PartitionBasins(grid, maxima, BasinMethod::kNearGrid); });
  const double onGrid = bench::Best(1, [&] { PartitionBasins(grid, maxima, BasinMethod::kOnGrid); });
  // The spline is built and destroyed inside the lambda, so its time covers both.
  const double spline = bench::Best(1, [&] { TricubicSpline s(grid); });
  AnalysisOptions options;
  ChannelAnalysis result;
  const double whole = bench::Best(1, [&] { result = AnalyseChannel(grid, 1.0, options); });
  std::printf("steps (s): read %.3f, maxima %.3f, near-grid basins %.3f, on-grid basins %.3f, spline %.3f\n", read,
              find, nearGrid, onGrid, spline);
  std::printf(
      "channel analysis %.3f s: %zu maxima (%zu grid maxima), %zu bond points from %zu pairs, %d edge passes\n",
      whole, result.maxima.size(), result.gridMaxima, result.bonds.size(), result.pairsSearched,
      result.refinementPasses);
}

// Basin contents of the atoms at 48^3 and 96^3 by both methods: the
// largest change as a fraction of Z.
void GridDependence(const std::vector<GaussianAtom>& atoms) {
  const std::vector<FractionalOperation> p1 = {MonoclinicOperations().front()};
  std::vector<ModelSite> sites;
  sites.reserve(atoms.size());
  // Sites carry the atoms' labels, so each maximum in the result can be matched to its atom by
  // label below.
  for (const GaussianAtom& a : atoms) sites.push_back({a.label, {a.fract[0], a.fract[1], a.fract[2]}, a.electrons});
  for (BasinMethod method : {BasinMethod::kNearGrid, BasinMethod::kOnGrid}) {
    // contents[0] holds the 48^3 contents and contents[1] the 96^3 contents, both in atom order.
    std::vector<double> contents[2];
    int k = 0;
    for (int n : {48, 96}) {
      const int grid[3] = {n, n, n};
      DensityGrid density = ProcrystalGrid(kCell, grid, atoms, p1);
      AnalysisOptions options;
      options.atoms = sites;
      options.method = method;
      options.bondMax = 0.5;  // no bond search here
      const ChannelAnalysis result = AnalyseChannel(density, 1.0, options);
      for (const GaussianAtom& a : atoms) {
        // Stays NaN when no maximum carries the label; fmax then keeps the previous largest, but
        // mean becomes NaN.
        double content = NAN;
        for (const UniqueMaximum& m : result.maxima)
          if (m.label == a.label) content = m.content;
        contents[k].push_back(content);
      }
      ++k;
    }
    double largest = 0.0, mean = 0.0;
    for (size_t i = 0; i < atoms.size(); ++i) {
      // Example: an atom with 14 electrons and contents 13.80 at 48^3 and 13.87 at 96^3 gives 0.07
      // / 14 = 0.005, printed as 0.500 % of Z.
      const double change = std::fabs(contents[0][i] - contents[1][i]) / atoms[i].electrons;
      largest = std::fmax(largest, change);
      mean += change / atoms.size();
    }
    std::printf("%s: basin change 48^3 -> 96^3, largest %.3f %% of Z, mean %.3f %% of Z\n",
                method == BasinMethod::kNearGrid ? "near-grid" : "on-grid  ", 100 * largest, 100 * mean);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument makes atoi return 0.
  const int n = argc > 1 ? std::atoi(argv[1]) : 128;
  const std::vector<GaussianAtom> atoms = RandomAtoms(kAtoms, kClosest);
  // The process id keeps concurrent runs from writing into the same directory.
  const std::string dir = "/tmp/oska_bench_analysis_" + std::to_string(getpid());
  if (std::system(("mkdir -p " + dir).c_str()) != 0) return 1;
  const std::vector<FractionalOperation> p1 = {MonoclinicOperations().front()};
  // The 8^3 run gives the program's memory apart from the grid, which is subtracted from the full
  // run's peak below.
  const int grid[3] = {n, n, n}, tiny[3] = {8, 8, 8};
  WriteGridFile(dir + "/density.pgrid", ProcrystalGrid(kCell, grid, atoms, p1), p1);
  WriteGridFile(dir + "/tiny.pgrid", ProcrystalGrid(kCell, tiny, atoms, p1), p1);

  double seconds = 0.0, peak = 0.0, tinySeconds = 0.0, tinyPeak = 0.0;
  // Set before the forks, so each child started by execl inherits one thread.
  setenv("OMP_NUM_THREADS", "1", 1);
  if (!RunProgram(OSKA_BINARY, dir + "/tiny.pgrid", tinySeconds, tinyPeak) ||
      !RunProgram(OSKA_BINARY, dir + "/density.pgrid", seconds, peak)) {
    std::printf("the program failed\n");
    return 1;
  }
  // Four bytes per voxel: n = 128 gives 4 * 2097152 / 1048576 = 8.0 MB.
  const double arrayMb = 4.0 * n * n * n / (1024.0 * 1024.0);
  std::printf(
      "oska density.pgrid, P 1 %d^3, one thread: %.2f s; peak %.1f MB, of which %.1f MB above an 8^3 run "
      "(%.2f s): %.2f x the density array (%.1f MB)\n",
      n, seconds, peak, peak - tinyPeak, tinySeconds, (peak - tinyPeak) / arrayMb, arrayMb);
  StepTimes(dir + "/density.pgrid");
  // Uses a separate, denser atom set, not the 32 atoms in the files.
  GridDependence(RandomAtoms(kDenseAtoms, kDenseClosest));
  // The exit status also reports whether the temporary directory could be removed.
  return std::system(("rm -rf " + dir).c_str()) == 0 ? 0 : 1;
}
