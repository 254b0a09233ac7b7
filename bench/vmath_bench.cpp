// The per-voxel exp and log on one thread: the C library's scalar functions
// against the array functions of engine/VectorMath.h over the same values,
// then the engine's exp pass (ZSPA's density update) and entropy pass (one
// logarithm per voxel) and a whole ZSPA cycle, each against the plain FFTW
// pair of the same grid measured in the same process. Run it pinned to one
// core: taskset -c 3 build/bench/bench_vmath [grid]
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "EngineTestData.h"
#include "PlainFftwPair.h"
#include "engine/EngineState.h"
#include "engine/VectorMath.h"
#include "run/Messages.h"

using namespace engine_test;

namespace {

using bench::Best;
using bench::Quiet;
using bench::Seconds;

constexpr int kRepeats = 5;

DataSetRecipe Recipe(int n) {
  DataSetRecipe recipe;
  recipe.group = "P1";
  const double cell[6] = {12, 12, 12, 90, 90, 90};
  for (int k = 0; k < 6; ++k) recipe.cell[k] = cell[k];
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = n;
  recipe.atoms = {{0.1, 0.2, 0.3, 8, 1.0}, {0.25, 0.3, 0.05, 6, 1.0}, {0.37, 0.11, 0.19, 7, 1.0}};
  recipe.maxIndex = std::min(10, n / 2 - 1);
  return recipe;
}

std::vector<double> Uniform(size_t count, double low, double high) {
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> value(low, high);
  std::vector<double> values(count);
  for (double& v : values) v = value(random);
  return values;
}

// Nanoseconds per value of the scalar loop and of the array function, the
// array handed over in the pieces the engine's loops use.
void CompareFunctions(const char* name, double (*scalar)(double), void (*array)(double*, int),
                      const std::vector<double>& arguments) {
  std::vector<double> work(arguments.size());
  const int count = static_cast<int>(arguments.size());
  const double scalarTime = Best(kRepeats, [&] {
    for (int i = 0; i < count; ++i) work[static_cast<size_t>(i)] = scalar(arguments[static_cast<size_t>(i)]);
  });
  const double arrayTime = Best(kRepeats, [&] {
    for (int start = 0; start < count; start += kVectorMathChunk) {
      const int n = std::min(kVectorMathChunk, count - start);
      for (int i = start; i < start + n; ++i) work[static_cast<size_t>(i)] = arguments[static_cast<size_t>(i)];
      array(work.data() + start, n);
    }
  });
  std::printf("  %-4s of %d values: C library %.2f ns, array %.2f ns per value (%.2fx)\n", name, count,
              scalarTime * 1e9 / count, arrayTime * 1e9 / count, scalarTime / arrayTime);
}

void RunEngine(int n) {
  const double pair = bench::PlainFftwPair(n, 1);
  MEMSettings settings;
  DefaultSettings(settings);
  settings.lambda_ = 1e-5;  // every ZSPA trial is accepted
  settings.lambdaCoef_ = 0.0f;
  MEMEngineState engine;
  engine.pathOverride_ = kPathFft;
  engine.PrepareAnalysis(MakeInputs(Recipe(n), &settings, 1), nullptr, nullptr);
  // Two cycles first: the passes then see the gradient and densities of a run.
  TeamGovernor governor(engine.blockCount_);
  engine.governor_ = &governor;
  engine.RunZSPA(2);

  const double expPass = Best(kRepeats, [&] {
    double plus = 0.0, minus = 0.0;
    engine.SumOverVoxels(
        [](ThreadData* b, int first, int last, double& p, double& m) { b->ExpStep(1e-5, first, last, p, m); }, plus,
        minus);
  });
  ThreadData& block = *engine.threads_[0];
  std::vector<double> gradient(static_cast<size_t>(block.voxelCount_));
  const double logPass = Best(kRepeats, [&] {
    double entropy = 0.0, total = 0.0;
    block.GeneralizedEntropy(true, gradient.data(), 0, block.voxelCount_, entropy, total, settings.jsA_,
                             settings.jsB_, settings.jsC_, EntropyGradient::kStore);
  });
  constexpr int kCycles = 10;
  const double start = Seconds();
  engine.RunZSPA(kCycles + 1);
  const double cycle = (Seconds() - start) / kCycles;
  engine.governor_ = nullptr;

  std::printf("P1 %d^3, %d voxels, one thread; plain FFTW pair %.2f ms\n", n, engine.nasym_, pair * 1e3);
  const double reference = pair > 0.0 ? pair : 1.0;
  std::printf("  exp pass (ZSPA density update)  %8.2f ms  %.3f pairs\n", expPass * 1e3, expPass / reference);
  std::printf("  log pass (entropy and gradient) %8.2f ms  %.3f pairs\n", logPass * 1e3, logPass / reference);
  std::printf("  ZSPA cycle                      %8.2f ms  %.3f pairs\n", cycle * 1e3, cycle / reference);
}

}  // namespace

int main(int argc, char** argv) {
  SetMessageHooks(Quiet, Quiet);
  omp_set_num_threads(1);
  const int n = argc > 1 ? std::atoi(argv[1]) : 128;
  if (n < 8 || n > 512) {
    std::fprintf(stderr, "grid between 8 and 512 expected\n");
    return 1;
  }
  std::printf("exp and log: %s\n", VectorMathBackend());
  const size_t count = static_cast<size_t>(n) * n * n;
  CompareFunctions(
      "exp", [](double x) { return std::exp(x); }, VectorExp, Uniform(count, -20.0, 5.0));
  CompareFunctions(
      "log", [](double x) { return std::log(x); }, VectorLog, Uniform(count, 1e-6, 10.0));
  RunEngine(n);
  return 0;
}
