#include "engine/SolutionRestart.h"

#include <algorithm>
#include <cmath>

#include "engine/ConvergenceVerdict.h"
#include "engine/DualNewton.h"
#include "engine/EngineState.h"
#include "lbfgs/LbfgsDriver.h"

SolutionRestart::SolutionRestart(MEMEngineState& engine, bool dual)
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
  StartDual(dual);
}

SolutionRestart::~SolutionRestart() = default;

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

namespace {

// A member has fitted its data once CONSTR is within the target and it and
// the entropy have stopped moving for this many cycles; L-BFGS would go on
// polishing the gradient for hundreds of cycles that change nothing the
// analysis reads.
constexpr int kSettledCycles = 5;
constexpr double kSettledChange = 1e-5;

class SettledFit {
public:
  explicit SettledFit(const MEMSettings& settings) : settings_(settings) {}
  // False (stop) once the fit has settled.
  bool operator()(const CycleRecord& r) {
    const bool still = std::fabs(r.constr - constr_) <= kSettledChange * std::fabs(r.constr) &&
                       std::fabs(r.entropy - entropy_) <= kSettledChange * std::fabs(r.entropy);
    settled_ = ConstraintsSatisfied(settings_, kAlgorithmLbfgs, r.constr) && still ? settled_ + 1 : 0;
    constr_ = r.constr;
    entropy_ = r.entropy;
    return settled_ < kSettledCycles;
  }

private:
  const MEMSettings& settings_;
  double constr_ = 0.0, entropy_ = 0.0;
  int settled_ = 0;
};

}  // namespace

namespace {

// A member's dual solve ends at this RMS gradient in standard
// uncertainties: its draw starts near 1, so the member's density is then
// within 2 % of its response to the draw, well inside the 11 % by which 20
// members' standard deviation scatters.
constexpr double kMemberMisfit = 0.02;
constexpr int kMemberNewtonSteps = 10;
// The solution's own multipliers: finer, so that a member's misfit is its
// draw's and not the start's.
constexpr double kStartMisfit = 0.5 * kMemberMisfit;
constexpr int kStartNewtonSteps = 30;

}  // namespace

void SolutionRestart::StartDual(bool dual) {
  whyNotDual_ = dual ? DualInapplicable(engine_) : "L-BFGS asked for";
  if (!whyNotDual_.empty()) return;
  dual_ = std::make_unique<DualNewtonSolver>(engine_);
  if (!dual_->StartFromSolution(kStartMisfit, kStartNewtonSteps)) {
    whyNotDual_ = "the dual's multipliers of the solution could not be found";
    dual_.reset();
  }
}

bool SolutionRestart::IterateFromSolution() {
  if (dual_ == nullptr) return IterateLbfgs();
  return dual_->SolveMember(kMemberMisfit, kMemberNewtonSteps);
}

bool SolutionRestart::IterateLbfgs() {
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
  // The run's cycle log and its observer are done with: the members keep
  // their own records.
  e.progress_.Start(e.in_.settings->maxCycles_);
  e.progress_.Observe(SettledFit(*e.in_.settings));
  RunLbfgs(e, LbfgsStart::kFromCurrentDensities);
  const bool settled = e.progress_.StopAsked();
  e.progress_.Observe(nullptr);
  e.progress_.Start(0);
  e.iterationRunning_ = false;
  e.governor_ = nullptr;
  return settled || (!e.iterationStopped_ && ConstraintsSatisfied(*e.in_.settings, e.phaseAlgorithm_, e.constr_));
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
