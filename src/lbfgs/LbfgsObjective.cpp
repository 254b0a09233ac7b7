// The MEM objective Q with its gradient, and the progress test that decides
// between continuing, restarting and stopping the minimiser.
#include <cmath>

#include "engine/ConvergenceVerdict.h"
#include "lbfgs/LbfgsCallbacks.h"
#include "lbfgs/LbfgsDriver.h"
#include "lbfgs/SegmentedOperations.h"
#include "run/Messages.h"
#include "run/StopSignals.h"

double LbfgsDriver::EvaluateObjective(void* instance, const VectorXDMP& x, VectorXDMP& g, int, double step) {
  LbfgsDriver& d = *static_cast<LbfgsDriver*>(instance);
  MEMEngineState& e = d.engine_;
  // The entropy reads the variables from the blocks; the minimiser always
  // hands over the vector built on them, anything else is copied there.
  if (&x != &d.variables_) Copy(d.variables_, x);
  const double lambda = d.Lambda();
  const double muPlus = e.multipliers_[1], muMinus = e.multipliers_[2];
  const double totalPlus = e.in_.f000Plus, totalMinus = e.in_.f000Minus;

  if (StepWantsValue(step)) {
    e.EvaluateEntropy(g, kEntropyValueMode);
    d.outcome_.objective = (e.wconstr_ - 1.0) * lambda + (e.entropyPlus_ + e.entropyMinus_) +
                           muPlus * (totalPlus - e.calcPlus_) - muMinus * (totalMinus - e.calcMinus_);
  }
  if (StepWantsGradient(step)) {
    e.SpreadConstraintGradient();
    const bool plus = totalPlus != 0.0, minus = totalMinus != 0.0;
    const int negativeBase = plus ? e.blockCount_ : 0;
    // Derivatives of the channel-total term of the constraint per voxel density.
    const double cPlus = -2.0 * (totalPlus - e.calcPlus_) * e.meanWeight_;
    const double cMinus = -2.0 * (totalMinus - e.calcMinus_) * e.meanWeight_;
    e.ForEachBlock([&](int t) {
      const ThreadData* block = e.threads_[static_cast<size_t>(t)];
      const double* vg = block->voxelGradient_.p_;
      double* gp = plus ? g.SegmentData(t) : nullptr;
      double* gm = minus ? g.SegmentData(negativeBase + t) : nullptr;
      const double* wp = block->varPlus_.p_;
      const double* wm = block->varMinus_.p_;
      e.ForEachTileOfBlock(t, [&](int first, int last, double* sums) {
        double sum = 0.0;
        // D = dQ/drho per orbit member; with rho = +-w^2/m, dQ/dw = 2 w D.
        if (plus) {
          for (int i = first; i < last; ++i) {
            const double D = gp[i] + lambda * vg[i] - muPlus + lambda * cPlus;
            gp[i] = 2.0 * wp[i] * D;
            sum += block->multiplicity_[static_cast<size_t>(i)] * D * D;
          }
        }
        if (minus) {
          for (int i = first; i < last; ++i) {
            const double D = gm[i] - lambda * vg[i] - muMinus - lambda * cMinus;
            gm[i] = 2.0 * wm[i] * D;
            sum += block->multiplicity_[static_cast<size_t>(i)] * D * D;
          }
        }
        sums[0] = sum;
      });
    });
    const double sum = e.SumVoxelTiles(0);
    d.outcome_.densityGradientRms = std::sqrt(sum / static_cast<double>(e.cellVoxelCount_));
  }
  e.objective_ = d.outcome_.objective;
  e.densityGradientRms_ = d.outcome_.densityGradientRms;
  return d.outcome_.objective;
}

int LbfgsDriver::ReportProgress(void* instance, const VectorXDMP&, const VectorXDMP&, double value, double xNorm,
                                double gNorm, double step, int, int k, int) {
  LbfgsDriver& d = *static_cast<LbfgsDriver*>(instance);
  MEMEngineState& e = d.engine_;
  const MEMSettings& s = *e.in_.settings;
  e.cycle_ += 1;
  // |w D| / |w|: the gradient is 2 w D, so this is <dQ/dR> weighted by the
  // orbit contents.
  d.outcome_.dQdR = 0.5 * gNorm / xNorm;
  e.dQdR_ = d.outcome_.dQdR;  // the periodic result files report it
  const double dQdR = d.outcome_.dQdR;
  const double C = e.constr_;
  const double lambda = d.Lambda();
  const double scale = lambda * e.dCdR_;  // Lambda = lambda <dC/dR>
  const double totalPlus = e.in_.f000Plus, totalMinus = e.in_.f000Minus;
  const double span = totalPlus - totalMinus;
  const double target = (std::fabs(1.0 - C) + 1.0) * scale * s.epsilon_;

  e.progress_.Record(e.cycle_, C, lambda, e.rf_, e.wrf_, -(e.entropyPlus_ + e.entropyMinus_) / span, dQdR);
  if (e.progress_.PrintsCycleLines() && (e.cycle_ % 10 == 0 || s.iterationSwitch_ != 0 ||
                                         (std::fabs(C - 1.0) < kLbfgsConstrTolerance && dQdR < s.epsilon_))) {
    PrintMessage(" CYCLE %d: step = %13.6E  <dQ/dR> = %13.6E   Epsiron = %13.6E\n", e.cycle_, step, dQdR,
                 std::fmin(0.15 * scale, target));
    PrintMessage("    mu1 = %13.6E  dq+ = %13.6E  mu2 = %13.6E  dq- = %13.6E\n", e.multipliers_[1],
                 totalPlus - e.calcPlus_, e.multipliers_[2], totalMinus - e.calcMinus_);
    PrintMessage(" CONSTR = %13.6E    Q = %13.6E    S = %13.6E; %13.6E\n", C, -value / span, -e.entropyPlus_ / span,
                 -e.entropyMinus_ / span);
    PrintMessage(" Lambda = %13.6E   RF =  %-12.6f  wRF =  %-12.6f\n\n", lambda, e.rf_, e.wrf_);
  }

  if (std::fabs(C - 1.0) < kLbfgsConstrTolerance && dQdR < s.epsilon_ * scale) {
    const double normError = (std::fabs(totalPlus - e.calcPlus_) + std::fabs(totalMinus - e.calcMinus_)) / span;
    return normError < 1e-5 ? kLbfgsStop : d.RestartRequest(k);
  }
  const double restartLevel = target * d.lambdaControl_.RestartLooseness(C);
  if (dQdR < 0.15 * scale && 0.15 * scale > d.outcome_.densityGradientRms && dQdR < restartLevel)
    return d.RestartRequest(k);
  if (d.IterationsAtLambda(k) > 100 && C < 0.8) return d.RestartRequest(k);
  if (e.cycle_ >= s.maxCycles_) return kLbfgsIterationLimit;
  if (StopRequested() || e.progress_.StopAsked()) return kLbfgsStop;
  if (e.cycle_ % 500 == 0) {
    e.lambda1_ = lambda;
    e.ComputeStructureFactors(true);
    // Writes the result files of the current point; the minimiser's
    // gradient lives apart from the entropy gradient this recomputes.
    e.FinalStatistics();
  }
  return kLbfgsContinue;
}
