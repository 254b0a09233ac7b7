// The course of lambda in L-BFGS runs: for the shipped examples and a few
// data sets built here, every minimiser call of the standard and of the fast
// lambda control (iterations, lambda, CONSTR and <dQ/dR> at its end), and how
// the two converged densities (and ZSPA's) compare.
//
//   build/bench/bench_lambda [--threads T] [--cases a,b,...] [--calls] [--no-zspa]
//                            [--no-standard] [--loose K] [--far x] [--max-factor F]
//                            [--slope b] [--flattest b] [--memory n] [--mu-step f]
//                            [--history m] [--no-keep] [--keep-within x] [--fast-only]
//                            [--refit never|restarts] [--dual] [--condition /abs/path.oska]
// --no-standard runs the fast control twice instead (for trying its tuning);
// --fast-only runs it once, without the standard control (and ZSPA unless --no-zspa); the tuning options change
// the fast control only (--history: correction pairs; --no-keep: lambda moves
// only between minimiser calls; --keep-within: largest |ln| change of lambda
// that keeps the pairs; --refit: one rule for the automatic weights in both
// controls, so that they minimise the same objective); --dual (with --fast-only)
// runs the dual Newton analysis too.
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "EngineTestData.h"
#include "core/SpaceGroupLoader.h"
#include "dataset/MEMData3D.h"
#include "engine/DataSetBinding.h"
#include "engine/EngineState.h"
#include "lbfgs/LbfgsDriver.h"
#include "run/Messages.h"
#include "run/ProgramDirectory.h"
#include "settings/ConditionFile.h"
#include "settings/DataSetHeader.h"
#include "settings/WeightRefitMode.h"

using namespace engine_test;

namespace {

// Cycle limit passed to RunZSPA for every plain ZSPA run; Run also sets the settings' maxCycles_.
constexpr int kZspaCycles = 20000;

// Command-line choices filled by ParseOptions and read by RunCase and Run.
struct Options {
  // Raised to 1 by ParseOptions when a smaller value is given.
  int threads = 2;
  // Empty selects every case; otherwise only cases whose names match exactly.
  std::vector<std::string> cases;
  // True prints one table row per minimiser call; false prints all calls of a run on one line.
  bool calls = false;
  bool zspa = true;
  // False makes the first run of RunCase use the fast control as well.
  bool standard = true;
  bool fastOnly = false;
  bool trace = false;  // ZSPA's CONSTR every 25 cycles
  bool combined = false;
  bool dual = false;                    // also the dual Newton run (algorithm 4)
  std::vector<std::string> conditions;  // --condition FILE: more cases
  // Zero keeps each case's own limit.
  int maxCycles = 0;
  HandoverRule handover =
      kZspaHandoverRule;  // --handover W B  // --max-cycles: the L-BFGS and combined runs' limit instead of the
                          // case's  // also the combined default (ZSPA handing over to L-BFGS)
  int history = 0;
  int weightRefit = kWeightRefitByControl;  // --refit never|restarts: the same rule for both controls
  // Each field is copied into the driver's lambda control in Run.
  LambdaControl tuning{kLambdaControlFast, 0.0};
};

// A prepared engine together with everything its inputs point into.
struct Prepared {
  // Set by condition-file cases; recipe cases leave it empty.
  std::unique_ptr<MEMData3D> data;
  // Set by recipe cases; condition-file cases keep their settings inside data.
  std::unique_ptr<MEMSettings> settings;
  // Declared last, so it is destroyed before the data and settings its inputs point into.
  std::unique_ptr<MEMEngineState> engine;
  // Stays false when reading, loading or preparation fails; Run then returns an unprepared result.
  bool ok = false;
};

using Preparer = std::function<void(Prepared&, int algorithm, int control, int threads)>;

// A case builds a fresh engine for every run through prepare, so no run starts from another's
// state.
struct Case {
  std::string name;
  std::string description;
  Preparer prepare;
  // Used as the cycle limit unless --max-cycles overrides it.
  int maxCycles;
};

// condition: a condition file's path under the source tree.
Preparer FromConditionFile(const std::string& condition) {
  // Captures the path by value, so the Preparer stays valid after the argument is gone.
  return [condition](Prepared& p, int algorithm, int control, int threads) {
    p.data = std::make_unique<MEMData3D>();
    DataSetHeader header;
    // An absolute path is used as given; any other path is taken under the source tree.
    const std::string path = condition[0] == '/' ? condition : std::string(OSKA_SOURCE_DIR "/") + condition;
    if (!ReadConditionFile(path, p.data->settings_, header)) return;
    p.data->ApplyHeader(header);
    // Silences the loader's messages before Load.
    SetMessageHooks(bench::Quiet, bench::Quiet);
    if (!p.data->Load()) return;
    p.data->settings_.algorithm_ = algorithm;
    p.data->settings_.lambdaControl_ = control;
    // Set to 0 for every run, the same as in FromRecipe.
    p.data->settings_.iterationSwitch_ = 0;
    p.data->threadCount_ = threads;
    p.engine = std::make_unique<MEMEngineState>();
    p.ok = p.engine->PrepareAnalysis(EngineInputsOf(*p.data), nullptr, nullptr);
  };
}

// adjust: settings beyond the quiet defaults (weights d^0).
Preparer FromRecipe(const DataSetRecipe& recipe, const std::function<void(MEMSettings&)>& adjust,
                    double negative = 0.0) {
  // Captures recipe, adjust and negative by value, so each call prepares from the same inputs.
  return [recipe, adjust, negative](Prepared& p, int algorithm, int control, int threads) {
    p.settings = std::make_unique<MEMSettings>();
    DefaultSettings(*p.settings);
    if (adjust) adjust(*p.settings);
    p.settings->algorithm_ = algorithm;
    p.settings->lambdaControl_ = control;
    p.settings->iterationSwitch_ = 0;
    EngineInputs in = MakeInputs(recipe, p.settings.get(), threads);
    // Example: the neutron case passes -6.8, so f000Plus rises by 6.8 and f000Minus becomes -6.8.
    if (negative != 0.0) {  // atoms of negative scattering power go to the second channel
      in.f000Plus -= negative;
      in.f000Minus = negative;
    }
    p.engine = std::make_unique<MEMEngineState>();
    p.ok = p.engine->PrepareAnalysis(in, nullptr, nullptr);
  };
}

// One atom in Fd-3m on a 64^3 grid; maxIndex 9 stays within the grid's half range of 32.
DataSetRecipe Silicon64() {
  DataSetRecipe r;
  r.group = "Fd-3m";
  const double cell[6] = {5.4309, 5.4309, 5.4309, 90, 90, 90};
  for (int k = 0; k < 6; ++k) r.cell[k] = cell[k];
  r.grid[0] = r.grid[1] = r.grid[2] = 64;
  r.atoms = {{0.125, 0.125, 0.125, 14, 0.46}};
  r.maxIndex = 9;
  r.sigmaFraction = 0.01;
  r.sigmaFloor = 0.02;
  return r;
}

// Shared by the p1 and pm1 cases and the base of Neutron and Patterson, which replace its atoms
// and some of its fields.
DataSetRecipe Triclinic(const char* group, int grid) {
  DataSetRecipe r;
  r.group = group;
  const double cell[6] = {7.0, 8.0, 9.0, 90, 100, 90};
  for (int k = 0; k < 6; ++k) r.cell[k] = cell[k];
  r.grid[0] = r.grid[1] = r.grid[2] = grid;
  r.atoms = {{0.11, 0.21, 0.31, 16, 1.6},
             {0.42, 0.13, 0.07, 8, 2.0},
             {0.27, 0.38, 0.44, 6, 2.2},
             {0.05, 0.45, 0.18, 7, 2.1}};
  r.maxIndex = 5;
  r.sigmaFraction = 0.02;
  r.sigmaFloor = 0.1;
  r.groupsOfTwo = 6;
  r.unobserved = 8;
  return r;
}

DataSetRecipe Hexagonal() {
  DataSetRecipe r;
  r.group = "P61";
  const double cell[6] = {6.5, 6.5, 9.0, 90, 90, 120};
  for (int k = 0; k < 6; ++k) r.cell[k] = cell[k];
  // The c axis, the longest, gets the most grid points.
  r.grid[0] = r.grid[1] = 24;
  r.grid[2] = 36;
  r.atoms = {{0.31, 0.12, 0.05, 20, 1.4}, {0.15, 0.42, 0.21, 8, 2.0}};
  r.maxIndex = 6;
  r.sigmaFraction = 0.02;
  r.sigmaFloor = 0.1;
  r.groupsOfTwo = 4;
  r.unobserved = 6;
  return r;
}

// Two channels: an atom of negative scattering length (the negative channel)
// beside two positive ones.
DataSetRecipe Neutron() {
  // Keeps the triclinic cell, the 24^3 grid, maxIndex 5 and the unobserved count, and replaces the
  // atoms and the noise fields.
  DataSetRecipe r = Triclinic("P-1", 24);
  r.atoms = {{0.11, 0.21, 0.31, 5.8, 2.0}, {0.42, 0.13, 0.07, -3.4, 2.0}, {0.27, 0.38, 0.44, 6.6, 2.4}};
  r.groupsOfTwo = 2;
  r.sigmaFraction = 0.03;
  r.sigmaFloor = 0.2;
  return r;
}

// MEM(I): the observations are the Fourier coefficients of a Patterson-like
// density (peaks twice as broad as atoms), groups on the intensity scale.
DataSetRecipe Patterson() {
  // Paired in AllCases with the intensities adjustment, which sets intensityData_ in the settings.
  DataSetRecipe r = Triclinic("P21/c", 24);
  r.atoms = {{0.0, 0.0, 0.0, 40, 3.2}, {0.31, 0.08, 0.24, 12, 4.0}, {0.17, 0.36, 0.12, 8, 4.4}};
  r.sigmaFraction = 0.03;
  r.sigmaFloor = 0.5;
  r.intensity = true;
  return r;
}

std::vector<Case> AllCases() {
  // Used only by the p21c_i case.
  const auto intensities = [](MEMSettings& s) { s.intensityData_ = 1; };
  // The last number of each case is its cycle limit; only zro2 gets 25000.
  return {
      {"si", "example si: Fd-3m, MEM(F), 48^3", FromConditionFile("examples/si/si.oska"), 20000},
      {"zno", "example zno: P63mc (acentric), MEM(F)", FromConditionFile("examples/zno/zno.oska"), 20000},
      {"tio2", "example tio2: P42/mnm, neutron, two channels", FromConditionFile("examples/tio2/tio2.oska"), 20000},
      {"zro2", "example zro2: P21/c, MEM(I), 48^3", FromConditionFile("examples/zro2/zro2.oska"), 25000},
      {"si_hkl", "example si_hkl: Fd-3m, MEM(I) from HKLF 4", FromConditionFile("examples/si_hkl/si.oska"), 20000},
      {"zno_l6", "example zno_fcf: P63mc, LIST 6", FromConditionFile("examples/zno_fcf/zno_list6.oska"), 20000},
      {"zro2_l3", "example zro2_fcf: P21/c, LIST 3", FromConditionFile("examples/zro2_fcf/zro2_list3.oska"), 20000},
      {"csas", "real CsAs2O3 LIST 3: P63/mmc, 72x72x104", FromConditionFile("tests/data/real/csas.oska"), 20000},
      {"biocl", "generated BiOCl LIST 3: P4/nmm", FromConditionFile("tests/data/realistic/biocl.oska"), 20000},
      {"ba2pbo4", "generated Ba2PbO4 LIST 6: I4/mmm", FromConditionFile("tests/data/realistic/ba2pbo4.oska"),
       20000},
      {"linbo3", "generated LiNbO3 LIST 3: R3c (acentric)", FromConditionFile("tests/data/realistic/linbo3.oska"),
       20000},
      {"gdfeo3", "generated GdFeO3 HKLF 4, unmerged: Pnma, MEM(I)",
       FromConditionFile("tests/data/realistic/gdfeo3.oska"), 20000},
      {"biocl_tight", "generated BiOCl with sigma/3 (cannot be fitted)",
       FromConditionFile("tests/data/realistic/biocl_tight.oska"), 20000},
      {"si64", "Si Fd-3m, 64^3, weights d^0", FromRecipe(Silicon64(), nullptr), 20000},
      {"p1", "P1, 32^3, MEM(F)", FromRecipe(Triclinic("P1", 32), nullptr), 20000},
      {"pm1", "P-1 (centric), 32^3, MEM(F)", FromRecipe(Triclinic("P-1", 32), nullptr), 20000},
      {"p61", "P61 (acentric), 24x24x36, MEM(F)", FromRecipe(Hexagonal(), nullptr), 20000},
      {"p21c_i", "P21/c, 24^3, MEM(I)", FromRecipe(Patterson(), intensities), 20000},
      {"neutron", "P-1, 24^3, two channels", FromRecipe(Neutron(), nullptr, -6.8) /* two inversion images */,
       20000},
  };
}

struct RunResult {
  // False means preparation failed and every other field keeps its default.
  bool prepared = false;
  int cycles = 0;
  int status = 0;
  int handover = 0;                // combined runs: the cycle of the hand-over, 0 none
  long forward = 0, backward = 0;  // FFTs of the run (0 on the DFT path)
  double constr = 0, f000Plus = 0, f000Minus = 0, seconds = 0;
  std::vector<LbfgsCallRecord> calls;
  std::vector<double> density, weight;  // per asymmetric voxel and channel; weight = orbit size
};

// Prepares a fresh engine and dispatches on algorithm: the dual Newton run, ZSPA handing over to
// L-BFGS, plain ZSPA for 0, and otherwise the L-BFGS driver with the given control. The time and
// the FFT counts cover only the run, not the preparation.
RunResult Run(const Case& c, int algorithm, int control, const Options& o) {
  RunResult r;
  Prepared p;
  c.prepare(p, algorithm, control, o.threads);
  SetMessageHooks(bench::Quiet, bench::Quiet);  // the loaders bind the channels again
  if (!p.ok) return r;
  MEMEngineState& e = *p.engine;
  MEMSettings& s = *e.in_.settings;
  s.maxCycles_ = o.maxCycles > 0 ? o.maxCycles : c.maxCycles;
  s.weightRefit_ = o.weightRefit;
  r.prepared = true;
  // Reset so that r.cycles counts only this run's cycles.
  e.cycle_ = 0;
  const double start = bench::Seconds();
  // The counters are read before the run, and the differences are taken after it.
  const long forward0 = e.transform_.ForwardCount(), backward0 = e.transform_.BackwardCount();
  if (algorithm == kAlgorithmDual) {
    e.RunDual();
    // Converged when CONSTR is within 0.01 of 1 and the iteration was not stopped.
    r.status = std::fabs(e.constr_ - 1.0) < 0.01 && !e.iterationStopped_ ? 1 : 0;
  } else if (algorithm == kAlgorithmZspaLbfgs) {
    LbfgsOutcome outcome;
    e.handoverRule_ = o.handover;
    e.RunZspaThenLbfgs(&outcome);
    r.calls = outcome.calls;
    r.handover = e.handoverCycle_;
    // The test depends on the phase that ended: ZSPA accepts any CONSTR up to 1 + 1e-5, L-BFGS any
    // within 0.01 of 1. Example: 1.000008 passes both, 1.005 passes only after the hand-over.
    const bool satisfied =
        e.phaseAlgorithm_ == kAlgorithmZspa ? e.constr_ - 1.0 <= 1e-5 : std::fabs(e.constr_ - 1.0) < 0.01;
    r.status = satisfied && !e.iterationStopped_ ? 1 : 0;
  } else if (algorithm == 0) {
    e.RunZSPA(kZspaCycles);
    // One-sided: a CONSTR below 1 also counts as converged.
    r.status = e.constr_ - 1.0 <= 1e-5 && !e.iterationStopped_ ? 1 : 0;
    if (o.trace) {
      std::printf("  ZSPA trace:");
      for (const CycleRecord& record : e.progress_.Records())
        if (record.cycle % 25 == 0) std::printf(" %d:%.4g", record.cycle, record.constr);
      std::printf("\n");
    }
  } else {
    LbfgsDriver driver(e);
    // The tuning is copied into the driver whichever control this run uses.
    driver.lambdaControl_.limits = o.tuning.limits;
    driver.lambdaControl_.farFromTarget = o.tuning.farFromTarget;
    driver.lambdaControl_.looseFactor = o.tuning.looseFactor;
    driver.lambdaControl_.muStep = o.tuning.muStep;
    driver.lambdaControl_.keepPairs = o.tuning.keepPairs;
    driver.lambdaControl_.keepPairsWithin = o.tuning.keepPairsWithin;
    if (o.history > 0 && control == kLambdaControlFast) {
      driver.lambdaControl_.historySize = o.history;
      // The driver's history size is recomputed from the control's rule and the variable count, so
      // both agree.
      driver.parameters_.historySize = driver.lambdaControl_.HistorySize(driver.variables_.Length());
    }
    const LbfgsOutcome outcome = driver.Run();
    // Verdict counts only status 1 as converged.
    r.status = outcome.status;
    r.calls = outcome.calls;
  }
  r.seconds = bench::Seconds() - start;
  r.forward = e.transform_.ForwardCount() - forward0;
  r.backward = e.transform_.BackwardCount() - backward0;
  r.cycles = e.cycle_;
  r.constr = e.constr_;
  r.f000Plus = e.calcPlus_;
  r.f000Minus = e.calcMinus_;
  // The densities and orbit-size weights feed the correlations printed by RunCase.
  engine_test::CollectDensities(e, r.density, r.weight);
  return r;
}

double Correlation(const RunResult& a, const RunResult& b) {
  // Weighted by the first run's orbit sizes.
  return engine_test::WeightedCorrelation(a.density, b.density, a.weight);
}

// Joins all calls of a run into one line, separated by "; ", each call numbered from 1; snprintf
// cuts any call longer than the 160-byte buffer.
std::string CallList(const RunResult& r) {
  std::string text;
  char cell[160];
  for (size_t k = 0; k < r.calls.size(); ++k) {
    const LbfgsCallRecord& c = r.calls[k];
    std::snprintf(cell, sizeof cell, "%s%d: %d it, lambda %.4g, CONSTR %.4g, dQdR %.3g, status %d", k ? "; " : "",
                  static_cast<int>(k + 1), c.iterations, c.lambda, c.constr, c.dQdR, c.status);
    text += cell;
  }
  return text;
}

void PrintCalls(const char* label, const RunResult& r) {
  std::printf("  %s calls:\n", label);
  for (size_t k = 0; k < r.calls.size(); ++k) {
    const LbfgsCallRecord& c = r.calls[k];
    // Columns: call number, iterations, lambda, CONSTR, <dQ/dR>, status.
    std::printf("    | %2zu | %5d | %11.5g | %10.5g | %10.4g | %5d |\n", k + 1, c.iterations, c.lambda, c.constr,
                c.dQdR, c.status);
  }
}

const char* Verdict(const RunResult& r) { return r.status == 1 ? "converged" : "NOT converged"; }

// Two modes. With --fast-only, the fast run is compared with ZSPA, the combined run and the dual
// run as chosen. Otherwise a standard run (or a second fast run with --no-standard) is compared
// with the fast run and ZSPA.
void RunCase(const Case& c, const Options& o) {
  std::printf("## %s (%s)\n", c.name.c_str(), c.description.c_str());
  std::fflush(stdout);
  if (o.fastOnly) {
    const RunResult fast = Run(c, 1, kLambdaControlFast, o);
    std::printf("  fast:     %d iterations in %zu calls, %s, CONSTR %.5f, %.2f s\n", fast.cycles, fast.calls.size(),
                Verdict(fast), fast.constr, fast.seconds);
    if (o.zspa) {
      const RunResult zspa = Run(c, 0, kLambdaControlStandard, o);
      std::printf(
          "  ZSPA:     %d cycles, %s, CONSTR %.6f, %.2f s; correlation with fast %.6f; time fast / ZSPA %.2f\n",
          zspa.cycles, Verdict(zspa), zspa.constr, zspa.seconds, Correlation(zspa, fast),
          fast.seconds / zspa.seconds);
    }
    if (o.combined) {
      const RunResult both = Run(c, kAlgorithmZspaLbfgs, kLambdaControlFast, o);
      // Runs ZSPA again here for the comparison with the combined run.
      const RunResult zspa = o.zspa ? Run(c, 0, kLambdaControlStandard, o) : RunResult{};
      std::printf("  combined: %d cycles (hand-over at %d), %s, CONSTR %.5f, %.2f s; correlation with fast %.6f",
                  both.cycles, both.handover, Verdict(both), both.constr, both.seconds, Correlation(both, fast));
      if (o.zspa)
        std::printf(", with ZSPA %.6f; time combined / ZSPA %.2f", Correlation(both, zspa),
                    both.seconds / zspa.seconds);
      std::printf("; FFTs %ld forward, %ld backward\n", both.forward, both.backward);
      if (o.calls) PrintCalls("combined", both);
    }
    if (o.dual) {
      const RunResult dual = Run(c, kAlgorithmDual, kLambdaControlFast, o);
      std::printf(
          "  dual:     %d Newton steps, %s, CONSTR %.5f, %.2f s; FFTs %ld forward, %ld backward; "
          "correlation with fast %.6f\n",
          dual.cycles, Verdict(dual), dual.constr, dual.seconds, dual.forward, dual.backward,
          Correlation(dual, fast));
    }
    if (o.calls) PrintCalls("fast", fast);
    std::printf("\n");
    std::fflush(stdout);
    return;
  }
  // With --no-standard, the lines labelled standard report a second fast run.
  const RunResult standard = o.standard ? Run(c, 1, kLambdaControlStandard, o) : Run(c, 1, kLambdaControlFast, o);
  // Only the first run's preparation is checked; a failure ends the case.
  if (!standard.prepared) {
    std::printf("  could not be prepared\n\n");
    return;
  }
  const RunResult fast = Run(c, 1, kLambdaControlFast, o);
  std::printf("  standard: %d iterations in %zu calls, %s, CONSTR %.5f, F000 %.6g / %.6g, %.2f s\n",
              standard.cycles, standard.calls.size(), Verdict(standard), standard.constr, standard.f000Plus,
              standard.f000Minus, standard.seconds);
  std::printf("  fast:     %d iterations in %zu calls, %s, CONSTR %.5f, F000 %.6g / %.6g, %.2f s\n", fast.cycles,
              fast.calls.size(), Verdict(fast), fast.constr, fast.f000Plus, fast.f000Minus, fast.seconds);
  std::printf("  ratio standard / fast iterations: %.2f   correlation fast vs standard: %.7f\n",
              static_cast<double>(standard.cycles) / fast.cycles, Correlation(standard, fast));
  if (o.zspa) {
    const RunResult zspa = Run(c, 0, kLambdaControlStandard, o);
    std::printf("  ZSPA: %d cycles, %s, CONSTR %.6f, %.2f s; correlation with standard %.6f, with fast %.6f\n",
                zspa.cycles, Verdict(zspa), zspa.constr, zspa.seconds, Correlation(zspa, standard),
                Correlation(zspa, fast));
    std::printf("  time fast / ZSPA: %.2f\n", fast.seconds / zspa.seconds);
  }
  if (o.calls) {
    PrintCalls("standard", standard);
    PrintCalls("fast", fast);
  } else {
    // Compact form when --calls was not given.
    std::printf("  standard calls: %s\n  fast calls: %s\n", CallList(standard).c_str(), CallList(fast).c_str());
  }
  std::printf("\n");
  std::fflush(stdout);
}

// Names must match exactly; an empty list selects every case.
bool Wanted(const Options& o, const std::string& name) {
  if (o.cases.empty()) return true;
  for (const std::string& c : o.cases)
    if (c == name) return true;
  return false;
}

// Options that take a value consume the next argument; a missing value reads as "", which atoi and
// atof turn into 0. Unknown arguments are ignored.
Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    const char* next = k + 1 < argc ? argv[k + 1] : "";
    if (a == "--threads")
      o.threads = std::atoi(next), ++k;
    else if (a == "--calls")
      o.calls = true;
    else if (a == "--no-zspa")
      o.zspa = false;
    else if (a == "--loose")
      o.tuning.looseFactor = std::atof(next), ++k;
    else if (a == "--far")
      o.tuning.farFromTarget = std::atof(next), ++k;
    else if (a == "--max-factor")
      o.tuning.limits.maxFactor = std::atof(next), ++k;
    else if (a == "--mu-step")
      o.tuning.muStep = std::atof(next), ++k;
    else if (a == "--flattest")
      o.tuning.limits.flattestSlope = std::atof(next), ++k;
    else if (a == "--memory")
      o.tuning.limits.bracketMemory = static_cast<size_t>(std::atoi(next)), ++k;
    else if (a == "--no-standard")
      o.standard = false;
    else if (a == "--fast-only")
      o.fastOnly = true;
    else if (a == "--trace")
      o.trace = true;
    else if (a == "--combined")
      o.combined = true;
    else if (a == "--dual")
      o.dual = true;
    else if (a == "--condition")
      o.conditions.push_back(next), ++k;
    else if (a == "--handover") {
      // --handover takes two values, the window and then the budget.
      o.handover.window = std::atoi(next);
      // Without a second value, the budget keeps its default.
      o.handover.budget = k + 2 < argc ? std::atoi(argv[k + 2]) : o.handover.budget;
      k += 2;
    } else if (a == "--max-cycles")
      o.maxCycles = std::atoi(next), ++k;
    else if (a == "--no-keep")
      o.tuning.keepPairs = false;
    else if (a == "--keep-within")
      o.tuning.keepPairsWithin = std::atof(next), ++k;
    else if (a == "--refit")
      o.weightRefit = std::string(next) == "restarts" ? kWeightRefitAtRestarts : kWeightRefitNever, ++k;
    else if (a == "--history")
      o.history = std::atoi(next), ++k;
    else if (a == "--slope")
      o.tuning.limits.firstSlope = std::atof(next), ++k;
    else if (a == "--cases") {
      // Splits on commas and skips empty pieces. Example: "si,,zno" gives "si", then an empty
      // piece at the second comma that is skipped, then "zno" up to the end, where npos is clipped
      // to the size.
      std::string list = next;
      ++k;
      for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) o.cases.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
    }
  }
  // Keeps a usable team size after "--threads 0" or a missing value.
  if (o.threads < 1) o.threads = 1;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  // Found from the program binary's path, where the space-group tables are looked for next.
  LocateProgramDirectory(OSKA_BINARY);
  SetMessageHooks(bench::Quiet, bench::Quiet);
  if (!LoadSpaceGroupTables()) {
    std::fprintf(stderr, "space-group tables not found beside %s\n", OSKA_BINARY);
    return 1;
  }
  std::printf(
      "threads %d; fast control: loose %.3g beyond |CONSTR-1| > %.3g, max factor %.3g, first slope %.3g\n\n",
      o.threads, o.tuning.looseFactor, o.tuning.farFromTarget, o.tuning.limits.maxFactor,
      o.tuning.limits.firstSlope);
  // Cases run in AllCases order, not in the order given to --cases.
  for (const Case& c : AllCases())
    if (Wanted(o, c.name)) RunCase(c, o);
  // Condition files named on the command line (absolute paths), after the sets.
  for (const std::string& file : o.conditions)
    RunCase({file.substr(file.rfind('/') + 1), file, FromConditionFile(file), 20000}, o);
  return 0;
}
