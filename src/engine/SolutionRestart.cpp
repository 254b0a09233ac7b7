#include "engine/SolutionRestart.h"

#include <algorithm>

#include "engine/ConvergenceVerdict.h"
#include "engine/EngineState.h"
#include "lbfgs/LbfgsDriver.h"

SolutionRestart::SolutionRestart(MEMEngineState& engine)
    : engine_(engine),
      lambda_(engine.in_.settings->lambda_),
      lambda1_(engine.lambda1_),
      unfittableScale_(engine.unfittableScale_),
      multipliers_(engine.multipliers_),
      algorithm_(engine.phaseAlgorithm_),
      handoverCycle_(engine.handoverCycle_),
      cycle_(engine.cycle_),
      stopped_(engine.iterationStopped_) {
  for (size_t t = 0; t < engine.threads_.size(); ++t) {
    const ThreadData* block = engine.threads_[t];
    const size_t count = static_cast<size_t>(block->voxelCount_);
    plus_.emplace_back(block->rhoPlus_.p_, block->rhoPlus_.p_ + count);
    minus_.emplace_back(block->rhoMinus_.p_, block->rhoMinus_.p_ + count);
  }
}

// ZSPA steps from the working arrays and writes the trial ones, L-BFGS
// starts from the densities: both hold the solution.
void SolutionRestart::CopyDensitiesIntoBlocks() {
  engine_.ForEachBlock([&](int t) {
    ThreadData* block = engine_.threads_[static_cast<size_t>(t)];
    const std::vector<double>& plus = plus_[static_cast<size_t>(t)];
    const std::vector<double>& minus = minus_[static_cast<size_t>(t)];
    std::copy(plus.begin(), plus.end(), block->rhoPlus_.p_);
    std::copy(plus.begin(), plus.end(), block->varPlus_.p_);
    std::copy(minus.begin(), minus.end(), block->rhoMinus_.p_);
    std::copy(minus.begin(), minus.end(), block->varMinus_.p_);
  });
}

bool SolutionRestart::IterateFromSolution() {
  MEMEngineState& e = engine_;
  CopyDensitiesIntoBlocks();
  e.in_.settings->lambda_ = lambda_;
  e.phaseAlgorithm_ = algorithm_;
  e.cycle_ = 0;
  e.iterationStopped_ = false;
  e.ComputeRfDenominators();
  TeamGovernor governor(e.blockCount_);
  e.governor_ = &governor;
  e.iterationRunning_ = true;
  // L-BFGS from the solution, whatever ended the run: ZSPA's multiplicative
  // steps crawl from a sharp density towards a fit of other data (thousands
  // of cycles), where L-BFGS finds the new data's maximum of the entropy in
  // tens of iterations.
  e.phaseAlgorithm_ = kAlgorithmLbfgs;
  e.BindVariables();
  e.EvaluateCurrentDensities();
  RunLbfgs(e, LbfgsStart::kFromCurrentDensities);
  e.iterationRunning_ = false;
  e.governor_ = nullptr;
  return !e.iterationStopped_ && ConstraintsSatisfied(*e.in_.settings, e.phaseAlgorithm_, e.constr_);
}

void SolutionRestart::Restore() {
  MEMEngineState& e = engine_;
  CopyDensitiesIntoBlocks();
  e.in_.settings->lambda_ = lambda_;
  e.phaseAlgorithm_ = algorithm_;
  e.cycle_ = cycle_;
  e.lambda1_ = lambda1_;
  e.unfittableScale_ = unfittableScale_;
  e.multipliers_ = multipliers_;
  e.handoverCycle_ = handoverCycle_;
  e.iterationStopped_ = stopped_;
  e.ComputeRfDenominators();
  e.BindVariables();
  e.EvaluateCurrentDensities();
  e.ComputeStructureFactors(true);
}
