// Engine timings measured in one process per configuration: one ZSPA
// cycle, one ComputeStructureFactors, one SpreadConstraintGradient and one
// plain pair of cell transforms of the same grid, their ratio, the pruned
// pair and the cycle with either x pass (row transforms, direct row sums),
// the peak memory against the arrays the engine allocates, and the cycle
// time on 1, 2, 4 and 8 threads.
// "--scaling grid ...": one line per group and grid, the cycle time and the
// peak memory only. "--reflections grid": the cycle on the FFT and on the
// direct-summation path for 10^2 to 10^5 reflections, and the path the
// program's cost rule picks.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "BenchTiming.h"
#include "EngineTestData.h"
#include "PlainFftwPair.h"
#include "engine/CellTransform.h"
#include "engine/EngineState.h"
#include "run/Messages.h"

using namespace engine_test;

namespace {

using bench::Best;
using bench::Quiet;
using bench::Seconds;

DataSetRecipe Recipe(const std::string& group, int n) {
  DataSetRecipe recipe;
  recipe.group = group;
  const double cell[6] = {12, 12, 12, 90, 90, 90};
  for (int k = 0; k < 6; ++k) recipe.cell[k] = cell[k];
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = n;
  recipe.atoms = {{0.1, 0.2, 0.3, 8, 1.0}, {0.25, 0.3, 0.05, 6, 1.0}, {0.37, 0.11, 0.19, 7, 1.0}};
  // About 5000 symmetry-unique reflections, all inside the grid's half range.
  const int wanted = group == "P1" ? 10 : 30;
  recipe.maxIndex = std::min(wanted, n / 2 - 1);
  return recipe;
}

// Mean time of one accepted ZSPA cycle of a prepared engine.
// The team follows the free cores as in the program's runs.
double CycleTime(MEMEngineState& engine, int cycles) {
  TeamGovernor governor(engine.blockCount_);
  engine.governor_ = &governor;
  engine.RunZSPA(2);  // warm-up: plans and thread pools
  const double start = Seconds();
  engine.RunZSPA(cycles + 1);
  engine.governor_ = nullptr;
  return (Seconds() - start) / cycles;
}

void SmallSteps(MEMSettings& settings) {
  DefaultSettings(settings);
  settings.lambda_ = 1e-5;  // every trial is accepted
  settings.lambdaCoef_ = 0.0f;
}

// Arrays the design allocates: the cell arrays, the pointers, the
// per-voxel block arrays and the gradient segments.
double DesignBytes(const MEMEngineState& engine, int n) {
  const double nvox = static_cast<double>(engine.cellVoxelCount_), nasym = engine.nasym_;
  const int halfColumns = n / 2 + 1;  // the first dimension of the half-complex array
  const double cell = engine.useFFT_ ? nvox * (8 + 8) + static_cast<double>(halfColumns) * n * n * 16 : 0.0;
  return cell + nasym * (6 * 8 + 2 * 8 + 3 * 4 + 4 + 8 + 8) +
         static_cast<double>(engine.coefficientMap_.size()) * sizeof(CoefficientEntry);
}

double PeakBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024.0;
}

// The engine's pruned pair and ZSPA cycle with the given x pass.
struct RowPassTiming {
  double pair = 0.0, cycle = 0.0;
};

RowPassTiming TimeRowPass(MEMEngineState& engine, RowPass pass) {
  CoefficientBox box = engine.NeededCoefficients();
  box.rowPass = pass;
  engine.transform_.Setup(engine.in_.grid, engine.cellReal_.data(), engine.cellComplex_.data(), engine.blockCount_,
                          engine.transformLibrary_, box);
  RowPassTiming t;
  t.pair = Best(5, [&] {
    engine.transform_.Forward();
    engine.transform_.Backward();
  });
  t.cycle = CycleTime(engine, 10);
  return t;
}

void RunConfiguration(const std::string& group, int n) {
  const DataSetRecipe recipe = Recipe(group, n);
  const int hardware = omp_get_max_threads();
  const int grid[3] = {n, n, n};

  // A plain pair of transforms on arrays of their own, released before the
  // engine is built so that the peak memory is the engine's.
  double pair = 0.0, slabPair = 0.0, fftwSlabPair = 0.0;
  const double fftwPair = bench::PlainFftwPair(n, hardware);
  {
    std::vector<double> real(static_cast<size_t>(n) * n * n, 1.0);
    std::vector<std::complex<double>> half(static_cast<size_t>(n / 2 + 1) * n * n);
    CellTransform plain, slabs, fftwSlabs;
    plain.Setup(grid, real.data(), half.data(), 0, TransformLibrary::kPocketfft);
    slabs.Setup(grid, real.data(), half.data(), hardware, TransformLibrary::kPocketfft);
    if (CellTransform::Available(TransformLibrary::kFftw))
      fftwSlabs.Setup(grid, real.data(), half.data(), hardware, TransformLibrary::kFftw);
    std::fill(real.begin(), real.end(), 1.0);
    pair = Best(5, [&] {
      plain.Forward();
      plain.Backward();
    });
    slabPair = Best(5, [&] {
      slabs.Forward();
      slabs.Backward();
    });
    if (CellTransform::Available(TransformLibrary::kFftw))
      fftwSlabPair = Best(5, [&] {
        fftwSlabs.Forward();
        fftwSlabs.Backward();
      });
  }
  // The ratios refer to the plain FFTW pair when there is one.
  const double reference = fftwPair > 0.0 ? fftwPair : pair;

  MEMSettings settings;
  SmallSteps(settings);
  MEMEngineState engine;
  engine.pathOverride_ = kPathFft;
  const double prepStart = Seconds();
  engine.PrepareAnalysis(MakeInputs(recipe, &settings, hardware), nullptr, nullptr);
  const double prep = Seconds() - prepStart;
  const double sf = Best(5, [&] { engine.ComputeStructureFactors(false); });
  const double spread = Best(5, [&] { engine.SpreadConstraintGradient(); });
  const double enginePair = Best(5, [&] {
    engine.transform_.Forward();
    engine.transform_.Backward();
  });
  const double cycle = CycleTime(engine, 10);

  const bool byCostDirect = engine.transform_.SumsRowsDirectly();
  const int columns = engine.NeededCoefficients().columns;
  // Alternated three times, the best of each: a busy machine moves single
  // timings by tens of percent.
  RowPassTiming rowTransforms{1e30, 1e30}, rowSums{1e30, 1e30};
  for (int round = 0; round < 3; ++round)
    for (RowPassTiming* best : {&rowTransforms, &rowSums}) {
      const RowPassTiming t = TimeRowPass(engine, best == &rowSums ? RowPass::kDirectSum : RowPass::kTransform);
      best->pair = std::min(best->pair, t.pair);
      best->cycle = std::min(best->cycle, t.cycle);
    }
  const double design = DesignBytes(engine, n);
  const double peak = PeakBytes();

  std::printf("%-6s %4d^3  NASYM %9d  reflections %5d  threads %d\n", group.c_str(), n, engine.nasym_,
              engine.refl_.AllCount(), hardware);
  std::printf("  preparation              %9.2f ms\n", prep * 1e3);
  std::printf("  ComputeStructureFactors  %9.2f ms\n", sf * 1e3);
  std::printf("  SpreadConstraintGradient %9.2f ms\n", spread * 1e3);
  std::printf("  plain FFTW pair           %9.2f ms   (FFTW_MEASURE, FFTW's OpenMP threads)\n", fftwPair * 1e3);
  std::printf("  pocketfft pair           %9.2f ms   (engine's OpenMP slabs: %.2f ms)\n", pair * 1e3,
              slabPair * 1e3);
  std::printf("  FFTW slabs, whole        %9.2f ms   engine's pair (%s, pruned): %.2f ms\n", fftwSlabPair * 1e3,
              engine.transform_.Library() == TransformLibrary::kFftw ? "FFTW" : "pocketfft", enginePair * 1e3);
  std::printf("  ZSPA cycle               %9.2f ms   cycle / plain FFTW pair = %.2f\n", cycle * 1e3,
              cycle / reference);
  std::printf("  x pass over %d of %d columns: the cost rule picks %s\n", columns, n / 2 + 1,
              byCostDirect ? "direct row sums" : "row transforms");
  std::printf("    row transforms: pair %8.2f ms, cycle %8.2f ms = %.2f plain FFTW pairs\n",
              rowTransforms.pair * 1e3, rowTransforms.cycle * 1e3, rowTransforms.cycle / reference);
  std::printf("    direct row sums: pair %7.2f ms, cycle %8.2f ms = %.2f plain FFTW pairs\n", rowSums.pair * 1e3,
              rowSums.cycle * 1e3, rowSums.cycle / reference);
  std::printf("  peak memory              %9.1f MB   design arrays %.1f MB   ratio %.2f\n", peak / 1048576.0,
              design / 1048576.0, peak / design);
  std::fflush(stdout);
}

// Cycle time on 1, 2, 4 and 8 threads, one engine at a time, then on the
// blocks the program's rule picks for up to 8 threads. threads 0: the rule.
double ScanCycle(const std::string& group, int n, int threads, int& blocks) {
  MEMSettings settings;
  SmallSteps(settings);
  MEMEngineState engine;
  engine.pathOverride_ = kPathFft;
  EngineInputs inputs = MakeInputs(Recipe(group, n), &settings, threads > 0 ? threads : 8);
  inputs.sizeTeamToWork = threads == 0;
  engine.PrepareAnalysis(std::move(inputs), nullptr, nullptr);
  blocks = engine.blockCount_;
  return CycleTime(engine, 5);
}

void RunThreadScan(const std::string& group, int n) {
  std::printf("%-6s %4d^3  cycle at 1/2/4/8 threads:", group.c_str(), n);
  int blocks = 0;
  for (int threads : {1, 2, 4, 8}) std::printf(" %.2f", ScanCycle(group, n, threads, blocks) * 1e3);
  const double ruled = ScanCycle(group, n, 0, blocks);
  std::printf(" ms; the rule picks %d: %.2f ms\n\n", blocks, ruled * 1e3);
  std::fflush(stdout);
}

// One table line: the cycle (FFT path, the program's x pass) and the peak
// memory of a prepared engine.
void RunScalingLine(const std::string& group, int n) {
  MEMSettings settings;
  SmallSteps(settings);
  MEMEngineState engine;
  engine.pathOverride_ = kPathFft;
  engine.PrepareAnalysis(MakeInputs(Recipe(group, n), &settings, omp_get_max_threads()), nullptr, nullptr);
  const double cycle = CycleTime(engine, n >= 256 ? 3 : 5);
  const double design = DesignBytes(engine, n), peak = PeakBytes();
  std::printf("| %s, %d^3 | %ld | %d | %s | %.2f ms | %.1f ns | %.1f / %.1f MB (%.2f) |\n", group.c_str(), n,
              engine.cellVoxelCount_, engine.refl_.AllCount(),
              engine.transform_.SumsRowsDirectly() ? "direct sums" : "row transforms", cycle * 1e3,
              cycle / static_cast<double>(engine.cellVoxelCount_) * 1e9, peak / 1048576.0, design / 1048576.0,
              peak / design);
  std::fflush(stdout);
}

// The cycle of one path for the reflections |h|, |k|, |l| <= maxIndex.
void RunReflectionLine(const std::string& group, int n, int maxIndex, int path) {
  DataSetRecipe recipe = Recipe(group, n);
  recipe.maxIndex = maxIndex;
  MEMSettings settings;
  SmallSteps(settings);
  MEMEngineState engine;
  engine.pathOverride_ = path;
  engine.PrepareAnalysis(MakeInputs(recipe, &settings, omp_get_max_threads()), nullptr, nullptr);
  const double riso = engine.refl_.isolatedCount + engine.refl_.groupedCount + engine.refl_.unobservedCount;
  const bool fftByRule = PreferFFT(riso, engine.nasym_, engine.in_.centricity, engine.cellVoxelCount_);
  const double cycle = CycleTime(engine, path == kPathDft ? 2 : 5);
  std::printf("| %s, %d^3 | %d | %s | %.2f ms | %.1f MB | %s |\n", group.c_str(), n, engine.refl_.AllCount(),
              path == kPathDft ? "direct summation" : "FFT", cycle * 1e3, PeakBytes() / 1048576.0,
              fftByRule ? "FFT" : "direct summation");
  std::fflush(stdout);
}

constexpr double kLargestDirectWork = 1e9;

template <class F>
void InChild(F f) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    f();
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // "--passive": threads that wait sleep instead of spinning (for a machine
  // whose cores are busy with other work); set before the runtime starts.
  if (argc > 1 && std::string(argv[1]) == "--passive") {
    if (getenv("OMP_WAIT_POLICY") == nullptr) {
      setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
      execv("/proc/self/exe", argv);
    }
    ++argv;
    --argc;
    std::printf("OMP_WAIT_POLICY=%s\n", getenv("OMP_WAIT_POLICY"));
  }
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0)
    std::printf("load average at start: %.2f (%d hardware threads)\n\n", load[0], omp_get_num_procs());
  SetMessageHooks(Quiet, Quiet);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--scaling") {
    std::printf("| group, grid | voxels | reflections | x pass | cycle | per voxel | peak / design |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const char* group : {"P1", "Pm-3m"})
      for (int k = 2; k < argc; ++k) InChild([&] { RunScalingLine(group, std::atoi(argv[k])); });
    return 0;
  }
  if (mode == "--reflections") {
    const int n = argc > 2 ? std::atoi(argv[2]) : 64;
    // About 10^2, 10^3, 10^4 and 10^5 reflections in P 1, as many as the
    // grid holds in P m -3 m.
    std::printf(
        "| group, grid | reflections | path | cycle | peak | the cost rule picks |\n|---|---|---|---|---|---|\n");
    for (const char* group : {"P1", "Pm-3m"})
      for (int maxIndex : {3, 6, 13, 29})
        for (int path : {kPathFft, kPathDft}) {
          // Direct sums past about 10^9 reflection-voxel terms take minutes a cycle.
          const double order = std::string(group) == "P1" ? 1.0 : 48.0;
          const double side = 2.0 * maxIndex + 1.0, voxels = static_cast<double>(n) * n * n;
          const bool slow =
              path == kPathDft && side * side * side / 2.0 * voxels / (order * order) > kLargestDirectWork;
          if (maxIndex < n / 2 && !slow) InChild([&] { RunReflectionLine(group, n, maxIndex, path); });
        }
    return 0;
  }
  std::vector<int> grids;
  for (int k = 1; k < argc; ++k) grids.push_back(std::atoi(argv[k]));
  if (grids.empty()) grids = {64, 128, 192};
  // One child process per configuration, so that each peak memory is its own.
  for (int n : grids)
    for (const char* group : {"P1", "Pm-3m"}) {
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        RunConfiguration(group, n);
        std::_Exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      if (omp_get_max_threads() == 1) continue;  // no thread scan on one thread
      const pid_t scan = fork();
      if (scan == 0) {
        RunThreadScan(group, n);
        std::_Exit(0);
      }
      waitpid(scan, &status, 0);
    }
  return 0;
}
