// The zeroth-order single-pixel approximation: multiplicative steps on the
// voxel densities with lambda halved on a worse fit and grown after success.
#include <cmath>

#include "engine/EngineState.h"
#include "engine/StallWatch.h"
#include "lbfgs/LbfgsDriver.h"
#include "run/Messages.h"
#include "run/StopSignals.h"

namespace {

// A cycle whose step is still rejected after this many halvings cannot make
// progress: lambda has shrunk by 2^-60.
constexpr int kMaxHalvings = 60;

}  // namespace

void MEMEngineState::RunAnalysis() {
  cycle_ = 0;
  endReason_.clear();
  iterationStopped_ = false;
  TeamGovernor governor(blockCount_);
  governor_ = &governor;
  iterationRunning_ = true;
  const int algorithm = in_.settings->algorithm_;
  if (AsksDual(*in_.settings)) {
    RunDual();
  } else if (RunsCombined(*in_.settings) && phaseAlgorithm_ == kAlgorithmZspa) {
    RunZspaThenLbfgs();
  } else if (algorithm == kAlgorithmZspa) {
    RunZSPA(in_.settings->maxCycles_);
  } else if (algorithm == kAlgorithmLbfgs || RunsCombined(*in_.settings)) {
    RunLbfgs(*this);
  }
  iterationRunning_ = false;
  endReason_ = DescribeRunEnd();
  PrintMessage("The run ended: %s.\n", endReason_.c_str());
  // Other values run no iteration: the final statistics of the start density.
  FinalStatistics();
  governor_ = nullptr;
}

bool MEMEngineState::AllFinite() const {
  for (size_t t = 0; t < threads_.size(); ++t)
    if (!threads_[t]->gradientFinite_) return false;
  return true;
}

// The accepted densities live in varPlus_/varMinus_ between cycles; the
// final structure factors, statistics and files read the trial arrays.
void MEMEngineState::RestoreAcceptedDensities() {
  ForEachBlock([&](int t) {
    ThreadData* block = threads_[static_cast<size_t>(t)];
    for (int i = 0; i < block->voxelCount_; ++i) {
      block->rhoPlus_.p_[i] = block->varPlus_.p_[i];
      block->rhoMinus_.p_[i] = block->varMinus_.p_[i];
    }
  });
}

void MEMEngineState::RunZspaThenLbfgs(LbfgsOutcome* outcome) {
  const int maxCycles = in_.settings->maxCycles_;
  HandoverWatch watch(handoverRule_, maxCycles);
  if (!RunZSPA(maxCycles, &watch) || iterationStopped_) return;
  PrintMessage(
      "ZSPA slows down at cycle %d (CONSTR %.6g; at its rate CONSTR would reach 1 near cycle %.0f): L-BFGS goes on "
      "from its density.\n",
      cycle_, constr_, watch.ProjectedCycle());
  handoverCycle_ = cycle_;
  phaseAlgorithm_ = kAlgorithmLbfgs;
  // ZSPA exchanges the blocks' working and trial arrays every cycle: the
  // variables must view the arrays that now hold the accepted densities.
  BindVariables();
  // The constraint's higher orders are weighted per algorithm.
  EvaluateCurrentDensities();
  const LbfgsOutcome result = RunLbfgs(*this, LbfgsStart::kFromCurrentDensities);
  if (outcome != nullptr) *outcome = result;
}

bool MEMEngineState::RunZSPA(int maxCycles, HandoverWatch* handover) {
  MEMSettings& s = *in_.settings;
  double cap = 1e16, delta = 0.0, dW = 0.0;
  double w0 = wconstr_, c0 = constr_;
  int halvings = 0;
  bool acceptedInTrial = false, handOver = false;
  StallWatch stallWatch(kZspaStallRule, constr_);
  // The cycles counted are those the cycle log holds: the accepted ones.
  int lastAccepted = 0;
  cycle_ = 1;
  if (!AllFinite()) {
    PrintError("The constraint gradient is not finite; the iteration stops.\n");
    iterationStopped_ = true;
  }
  const float growth = 1.0f + s.lambdaCoef_;
  while (!iterationStopped_) {
    if (cycle_ > maxCycles || StopRequested() || progress_.StopAsked()) break;
    if (constr_ - 1.0 <= 1e-5 && !std::isnan(wconstr_)) break;

    const double lambda = s.lambda_;
    // Over fixed tiles of the asymmetric unit rather than over the blocks:
    // block sums would depend on where the blocks start, that is on the
    // thread count.
    double sumPlus = 0.0, sumMinus = 0.0;
    SumOverVoxels([lambda](ThreadData* b, int first, int last, double& p,
                           double& m) { b->ExpStep(lambda, first, last, p, m); },
                  sumPlus, sumMinus);
    const bool bad = !std::isfinite(sumPlus) || !std::isfinite(sumMinus);
    if (!bad) {
      const double kPlus = in_.f000Plus / sumPlus, kMinus = in_.f000Minus / sumMinus;
      calcPlus_ = in_.f000Plus != 0.0 ? sumPlus * kPlus : 0.0;
      calcMinus_ = in_.f000Minus != 0.0 ? sumMinus * kMinus : 0.0;
      // The rescale and the channel sum in the pass that fills the cell.
      ComputeStructureFactors(
          true, [&](int t, double* cell) { threads_[static_cast<size_t>(t)]->RescaleAndSum(kPlus, kMinus, cell); });
      EvaluateConstraint(cycle_);
      dW = wconstr_ - w0;
      delta = constr_ - c0;
    }
    if (bad || (dW > 0.0 && delta > 0.0) || std::isnan(wconstr_)) {
      if (halvings == 0) cap = lambda;
      s.lambda_ = lambda / 2.0;
      PrintError("A new value of lambda has been determined. (lambda=%E)\n", s.lambda_);
      if (++halvings >= kMaxHalvings) {
        PrintError("No acceptable step after %d reductions of lambda; the iteration stops.\n", halvings);
        if (c0 - 1.0 > 1e-5) unfittableScale_ = ReportNotFitted(s.scio_, c0);
        iterationStopped_ = true;
      }
      continue;
    }
    progress_.Record(cycle_, constr_, lambda, rf_, wrf_, kNotComputed, kNotComputed);
    lastAccepted = cycle_;
    if (progress_.PrintsCycleLines() && (cycle_ % 10 == 0 || constr_ - 1.0 < 1e-6)) {
      PrintError(" CYCLE %d: Lambda=%E\n", cycle_, lambda);
      PrintError(" CONSTR = %13.6E  CONF = %13.6E  CONG = %13.6E\n", constr_, conf_, cong_);
      PrintError("  DELTA = %13.6E    RF =  %-12.6f   wRF =  %-12.6f\n\n", delta, rf_, wrf_);
    }
    if (constr_ - 1.0 < 1e-6) {
      acceptedInTrial = true;
      break;
    }
    // Exchanging array storage touches no voxel: no parallel region needed.
    for (size_t t = 0; t < threads_.size(); ++t) threads_[t]->SwapDensities();
    SpreadConstraintGradient();
    w0 = wconstr_;
    c0 = constr_;
    if (!AllFinite()) {
      PrintError("The constraint gradient is not finite; the iteration stops.\n");
      iterationStopped_ = true;
      break;
    }
    if (handover != nullptr && handover->Record(cycle_, constr_)) {
      handOver = true;
      break;
    }
    if (stallWatch.Record(cycle_, lambda, constr_)) {
      unfittableScale_ = ReportUnfittableData(stallWatch, cycle_, lambda, s.scio_);
      iterationStopped_ = true;
      break;
    }
    if (static_cast<double>(growth) * s.lambda_ < cap) s.lambda_ += s.lambda_ * static_cast<double>(s.lambdaCoef_);
    halvings = 0;
    ++cycle_;
  }
  cycle_ = lastAccepted;
  lambda1_ = s.lambda_;
  // Every other ending leaves the latest accepted densities in the working
  // arrays and, after a rejected trial, the statistics of that trial: bring
  // both back to the accepted state.
  if (!acceptedInTrial) RestoreAcceptedDensities();
  ComputeStructureFactors(true);
  if (!acceptedInTrial) EvaluateConstraint(cycle_);
  return handOver;
}
