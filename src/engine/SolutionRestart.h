// The solution of a run kept so that further analyses start from it: the
// members of an uncertainty estimate fit other draws of the data from the
// densities the run ended on, which costs a few cycles instead of a run.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

class MEMEngineState;
class DualNewtonSolver;

class SolutionRestart {
public:
  // Keeps the blocks' densities, lambda and the algorithm that ended the
  // run. Where the dual applies, also the solution's dual multipliers (a
  // few transform pairs), from which the members start; with `dual` false
  // the members run L-BFGS whatever the problem.
  explicit SolutionRestart(MEMEngineState& engine, bool dual = true);
  ~SolutionRestart();
  SolutionRestart(const SolutionRestart&) = delete;
  SolutionRestart& operator=(const SolutionRestart&) = delete;

  // Fits the observations the engine holds now from the kept solution:
  // dual Newton steps at the solution's lambda where the dual applies,
  // else L-BFGS from the kept densities; the blocks then hold the new
  // densities. Returns whether the fit reached its target within its budget.
  bool IterateFromSolution();
  bool ByDual() const { return dual_ != nullptr; }
  // Why the members run L-BFGS (empty when they run the dual).
  const std::string& WhyNotDual() const { return whyNotDual_; }
  // Puts the kept densities back and evaluates them against the engine's
  // observations (which the caller has restored).
  void Restore();

private:
  void CopyDensitiesIntoBlocks();
  void StartDual(bool dual);
  bool IterateLbfgs();

  MEMEngineState& engine_;
  std::vector<std::vector<double>> plus_, minus_;  // per block
  // What the iterations change besides the densities and the statistics.
  double lambda_, lambda1_, unfittableScale_;
  std::array<double, 3> multipliers_;
  int algorithm_, handoverCycle_, cycle_;
  bool stopped_;
  std::unique_ptr<DualNewtonSolver> dual_;
  std::string whyNotDual_;
};
