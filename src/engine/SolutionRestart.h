// The solution of a run kept so that further analyses start from it: the
// members of an uncertainty estimate fit other draws of the data from the
// densities the run ended on, which costs a few cycles instead of a run.
#pragma once

#include <array>
#include <vector>

class MEMEngineState;

class SolutionRestart {
public:
  // Keeps the blocks' densities, lambda and the algorithm that ended the run.
  explicit SolutionRestart(MEMEngineState& engine);
  SolutionRestart(const SolutionRestart&) = delete;
  SolutionRestart& operator=(const SolutionRestart&) = delete;

  // Iterates from the kept densities against the observations the engine
  // holds now, with the algorithm that ended the run; the blocks then hold
  // the new densities. Returns whether the fit reached its target.
  bool IterateFromSolution();
  // Puts the kept densities back and evaluates them against the engine's
  // observations (which the caller has restored).
  void Restore();

private:
  void CopyDensitiesIntoBlocks();

  MEMEngineState& engine_;
  std::vector<std::vector<double>> plus_, minus_;  // per block
  // What the iterations change besides the densities and the statistics.
  double lambda_, lambda1_, unfittableScale_;
  std::array<double, 3> multipliers_;
  int algorithm_, handoverCycle_, cycle_;
  bool stopped_;
};
