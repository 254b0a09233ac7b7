// L-BFGS timings measured in one process per grid: one value evaluation of
// the objective, one gradient evaluation, one minimiser iteration (split by
// the number of line-search trials) and the plain pair of cell transforms of
// the same grid, with their ratios; then whole runs of L-BFGS and ZSPA on a
// small structure, side by side.
#include <sys/wait.h>
#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "EngineTestData.h"
#include "PlainFftwPair.h"
#include "engine/CellTransform.h"
#include "engine/EngineState.h"
#include "lbfgs/LbfgsDriver.h"
#include "lbfgs/LbfgsMinimize.h"
#include "run/Messages.h"
#include "settings/LambdaControlMode.h"

using namespace engine_test;

namespace {

using bench::Best;
using bench::Quiet;
using bench::Seconds;

// Builds a cubic 12 A cell with three atoms on an n^3 grid. maxIndex is capped at 10 for P1 and 30
// for other groups, and never exceeds n / 2 - 1. So n = 64 gives 10 for P1 and 30 for Pm-3m, while
// n = 16 gives 7 for both.
DataSetRecipe Recipe(const std::string& group, int n) {
  DataSetRecipe recipe;
  recipe.group = group;
  const double cell[6] = {12, 12, 12, 90, 90, 90};
  for (int k = 0; k < 6; ++k) recipe.cell[k] = cell[k];
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = n;
  recipe.atoms = {{0.1, 0.2, 0.3, 8, 1.0}, {0.25, 0.3, 0.05, 6, 1.0}, {0.37, 0.11, 0.19, 7, 1.0}};
  // About 5000 symmetry-unique reflections.
  recipe.maxIndex = std::min(group == "P1" ? 10 : 30, n / 2 - 1);
  return recipe;
}

// Iteration timing through the minimiser's callbacks: the time between two
// progress calls is one iteration, booked under its number of trials.
struct IterationClock {
  // The driver that both callbacks forward to; it must be set before LbfgsMinimize runs.
  LbfgsDriver* driver = nullptr;
  // iterations counts progress calls, and limit is the count at which Progress stops returning 0.
  int iterations = 0, limit = 0;
  long evaluations = 0;
  double last = 0.0;
  double inEvaluations = 0.0;  // since the last progress call
  // Iteration times keyed by the line-search trial count ls that Progress receives; the first
  // iteration is never booked.
  std::map<int, std::vector<double>> byTrials;
  std::vector<double> minimiserShare;  // iteration time outside the callbacks
  static double Evaluate(void* instance, const VectorXDMP& x, VectorXDMP& g, int n, double step) {
    IterationClock& c = *static_cast<IterationClock*>(instance);
    ++c.evaluations;
    const double start = Seconds();
    // Only the forwarded call is timed, so inEvaluations sums the objective's own time between two
    // progress calls.
    const double q = LbfgsDriver::EvaluateObjective(c.driver, x, g, n, step);
    c.inEvaluations += Seconds() - start;
    return q;
  }
  static int Progress(void* instance, const VectorXDMP& x, const VectorXDMP& g, double value, double xNorm,
                      double gNorm, double step, int n, int k, int ls) {
    IterationClock& c = *static_cast<IterationClock*>(instance);
    const double now = Seconds();
    // The first progress call has no earlier one to measure from, since last is still 0, so only
    // iterations from the second onward are booked.
    if (k > 1) {
      c.byTrials[ls].push_back(now - c.last);
      // Subtracting the evaluation time leaves the time spent in the minimiser itself, between the
      // callbacks.
      c.minimiserShare.push_back(now - c.last - c.inEvaluations);
    }
    LbfgsDriver::ReportProgress(c.driver, x, g, value, xNorm, gNorm, step, n, k, ls);
    c.inEvaluations = 0.0;
    // The clock restarts after ReportProgress, so reporting time falls into no iteration.
    c.last = Seconds();
    // Returns 0 until limit progress calls have been made, then -997; with limit 40 the 40th call
    // is the first to return -997.
    return ++c.iterations >= c.limit ? -997 : 0;
  }
};

// The mean cycle of the default L-BFGS run (fast lambda control, its kept
// pairs) over its first cycles, restarts and lambda searches included.
constexpr int kDefaultRunCycles = 100;

// Runs L-BFGS under fast lambda control for at most kDefaultRunCycles cycles and divides the wall
// time by the cycles the engine counted.
double DefaultRunCycle(const DataSetRecipe& recipe, int threads) {
  MEMSettings settings;
  DefaultSettings(settings);
  settings.algorithm_ = 1;
  settings.lambdaControl_ = kLambdaControlFast;
  settings.iterationSwitch_ = 0;
  settings.maxCycles_ = kDefaultRunCycles;
  MEMEngineState engine;
  engine.pathOverride_ = kPathFft;
  engine.PrepareAnalysis(MakeInputs(recipe, &settings, threads), nullptr, nullptr);
  // Zeroed so that afterwards cycle_ counts only this run's cycles.
  engine.cycle_ = 0;
  const double start = Seconds();
  RunLbfgs(engine);
  // std::max keeps the division defined when no cycle was counted.
  return (Seconds() - start) / std::max(1, engine.cycle_);
}

// Prepares the engine on the FFT path with every OpenMP thread and times the objective and a plain
// transform pair. It then times 40 minimiser iterations and prints each figure with its ratio to
// the pair.
void RunGrid(const std::string& group, int n) {
  const DataSetRecipe recipe = Recipe(group, n);
  const int hardware = omp_get_max_threads();
  MEMSettings settings;
  DefaultSettings(settings);
  settings.algorithm_ = 1;
  settings.iterationSwitch_ = 0;
  settings.maxCycles_ = 1000000;
  MEMEngineState engine;
  engine.pathOverride_ = kPathFft;
  engine.PrepareAnalysis(MakeInputs(recipe, &settings, hardware), nullptr, nullptr);

  LbfgsDriver driver(engine);
  // Fills driver.variables_, at which the objective is evaluated below.
  driver.TransformToVariables();
  engine.multipliers_[0] = engine.dCdR_;
  const int nasym = engine.nasym_;
  // Step 1.0 is the case printed as value only; the -1.0 below is printed as gradient only.
  const double value =
      Best(5, [&] { LbfgsDriver::EvaluateObjective(&driver, driver.variables_, driver.gradient_, nasym, 1.0); });
  const double gradient =
      Best(5, [&] { LbfgsDriver::EvaluateObjective(&driver, driver.variables_, driver.gradient_, nasym, -1.0); });

  // A real n^3 grid and its half-complex partner of n / 2 + 1 by n by n values; n = 64 gives
  // 262144 reals and 135168 complex values.
  std::vector<double> real(static_cast<size_t>(n) * n * n, 1.0);
  std::vector<std::complex<double>> half(static_cast<size_t>(n / 2 + 1) * n * n);
  CellTransform plain;
  const int grid[3] = {n, n, n};
  plain.Setup(grid, real.data(), half.data(), 0, TransformLibrary::kPocketfft);
  const double pocketfftPair = Best(5, [&] {
    plain.Forward();
    plain.Backward();
  });
  // The ratios refer to the plain FFTW pair when there is one.
  const double fftwPair = bench::PlainFftwPair(n, hardware);
  // A non-positive result from PlainFftwPair means there is no FFTW pair, so the ratios use the
  // pocketfft pair instead.
  const double pair = fftwPair > 0.0 ? fftwPair : pocketfftPair;

  IterationClock clock;
  clock.driver = &driver;
  clock.limit = 40;
  LbfgsParameters parameters;
  parameters.lineSearch = kLineSearchArmijo;
  const double start = Seconds();
  double objective = 0.0;
  // Starts from the variables the timings above used; Evaluate and Progress receive &clock as
  // their instance.
  LbfgsMinimize(nasym, driver.variables_, driver.gradient_, objective, &IterationClock::Evaluate,
                &IterationClock::Progress, &clock, parameters);
  const double total = Seconds() - start;

  std::printf("%s %4d^3  NASYM %9d  reflections %5d  threads %d\n", group.c_str(), n, nasym,
              engine.refl_.AllCount(), hardware);
  std::printf("  plain FFTW pair          %9.2f ms   (pocketfft pair %.2f ms; FFT pair below: %s)\n",
              fftwPair * 1e3, pocketfftPair * 1e3, fftwPair > 0.0 ? "FFTW" : "pocketfft");
  std::printf("  objective, value only    %9.2f ms   / FFT pair = %.2f\n", value * 1e3, value / pair);
  std::printf("  objective, gradient only %9.2f ms   / FFT pair = %.2f\n", gradient * 1e3, gradient / pair);
  // total includes the unbooked first iteration, so this mean can differ from the per-trial means
  // below.
  std::printf("  %d iterations: %.2f ms each, %.2f evaluations per iteration\n", clock.iterations,
              total / clock.iterations * 1e3, static_cast<double>(clock.evaluations) / clock.iterations);
  for (const auto& entry : clock.byTrials) {
    // Mean and best for each trial count; 1e30 is only the starting value for the minimum.
    double best = 1e30, sum = 0.0;
    for (double t : entry.second) {
      best = std::min(best, t);
      sum += t;
    }
    std::printf("  iteration with %d trial(s): %3zu times, mean %.2f ms, best %.2f ms   best / FFT pair = %.2f\n",
                entry.first, entry.second.size(), sum / entry.second.size() * 1e3, best * 1e3, best / pair);
  }
  double best = 1e30, sum = 0.0;
  for (double t : clock.minimiserShare) {
    best = std::min(best, t);
    sum += t;
  }
  std::printf(
      "  minimiser's own work per iteration (vector passes): mean %.2f ms, best %.2f ms"
      "   mean / FFT pair = %.2f\n",
      sum / clock.minimiserShare.size() * 1e3, best * 1e3, sum / clock.minimiserShare.size() / pair);
  // Uses a fresh engine built from the same recipe, so nothing from the iterations above carries
  // over.
  const double run = DefaultRunCycle(recipe, hardware);
  std::printf("  default run (fast control), first %d cycles: %.2f ms per cycle   / FFT pair = %.2f\n",
              kDefaultRunCycles, run * 1e3, run / pair);
  std::printf("\n");
  std::fflush(stdout);
}

// Whole analyses of one small structure by both algorithms.
void RunBoth(const char* group, int path) {
  DataSetRecipe recipe;
  recipe.group = group;
  const double cell[6] = {5.5, 6.0, 6.5, 90, 97, 90};
  for (int k = 0; k < 6; ++k) recipe.cell[k] = cell[k];
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 20;
  recipe.atoms = {{0.15, 0.20, 0.30, 8, 1.0}, {0.40, 0.10, 0.05, 6, 1.2}};
  recipe.maxIndex = 5;
  recipe.sigmaFraction = 0.05;
  recipe.sigmaFloor = 0.2;
  // algorithm 0 runs ZSPA and 1 runs L-BFGS, each in a fresh engine prepared from the same recipe.
  for (int algorithm : {0, 1}) {
    MEMSettings settings;
    DefaultSettings(settings);
    settings.algorithm_ = algorithm;
    settings.iterationSwitch_ = 0;
    settings.maxCycles_ = 5000;
    MEMEngineState engine;
    engine.pathOverride_ = path;
    engine.PrepareAnalysis(MakeInputs(recipe, &settings, omp_get_max_threads()), nullptr, nullptr);
    const double start = Seconds();
    int status = 0;
    if (algorithm == 0) {
      engine.cycle_ = 0;
      engine.RunZSPA(settings.maxCycles_);
    } else {
      engine.cycle_ = 0;
      // Only L-BFGS yields a status; any value other than 1 is printed as not converged.
      status = RunLbfgs(engine).status;
    }
    const double seconds = Seconds() - start;
    std::printf("  %-6s %s  %-6s cycles %5d  wall %8.1f ms  CONSTR %.6f  RF %.4f%s\n", group,
                path == 1 ? "FFT" : "DFT", algorithm == 0 ? "ZSPA" : "L-BFGS", engine.cycle_, seconds * 1e3,
                engine.constr_, engine.rf_, algorithm == 1 && status != 1 ? "  (not converged)" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  double load[3] = {0, 0, 0};
  // getloadavg returns the number of samples it filled, or -1, so the one-minute load is printed
  // only when one was read.
  if (getloadavg(load, 3) > 0)
    std::printf("load average at start: %.2f (%d hardware threads)\n\n", load[0], omp_get_num_procs());
  SetMessageHooks(Quiet, Quiet);
  std::vector<int> grids;
  // Each argument is a grid size; with none, 64 and 128 are measured.
  for (int k = 1; k < argc; ++k) grids.push_back(std::atoi(argv[k]));
  if (grids.empty()) grids = {64, 128};
  for (int n : grids)
    for (const char* group : {"P1", "Pm-3m"}) {
      // Flushing before fork keeps buffered output from being written twice, once by each process.
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        RunGrid(group, n);
        // _Exit skips the stdio flush, which is why RunGrid flushes stdout before it returns.
        std::_Exit(0);
      }
      int status = 0;
      // Waiting runs the children one at a time, so no two measurements share the machine.
      waitpid(child, &status, 0);
    }
  std::printf("Small structure, whole runs (20^3 grid):\n");
  for (const char* group : {"P1", "P-1", "P21/c"})
    for (int path : {1, 2}) RunBoth(group, path);
  return 0;
}
