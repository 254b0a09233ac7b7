// The L-BFGS run: variable transform, starting multipliers, the calls of the
// minimiser and the multiplier control between them.
#include "lbfgs/LbfgsDriver.h"

#include <cmath>

#include "engine/ConvergenceVerdict.h"
#include "engine/VectorMath.h"
#include "lbfgs/LambdaSearch.h"
#include "lbfgs/LbfgsMinimize.h"
#include "run/Messages.h"
#include "settings/WeightRefitMode.h"

namespace {

// Consecutive minimiser calls that complete no iteration before the run
// ends. A call that fails before its first accepted step starts the next one
// at the same point with the same multipliers, so it fails the same way.
constexpr int kMaxIdleCalls = 3;

// Ratio of the true gradient 2 w D to the scaled 0.25 w D that the
// minimiser's tolerances were chosen for.
constexpr double kGradientScale = 8.0;

}  // namespace

double UpdatedInverseLambda(double q, double constr, double jsC) {
  const double f = 1.0 + 0.6 * (std::sqrt(constr) - 1.0) * (1.0 - jsC);
  // A factor that is not a positive number (NaN CONSTR, c > 1) would flip or
  // destroy lambda; keep it instead.
  if (!(f > 0.0) || !std::isfinite(f)) return q;
  if (f > 1.4) return q / 1.4;
  return q / f;
}

LbfgsDriver::LbfgsDriver(MEMEngineState& engine)
    : engine_(engine),
      variables_(engine.variables_),
      lambdaControl_(engine.in_.settings->lambdaControl_, engine.in_.settings->jsC_),
      stallWatch_(kLbfgsStallRule, engine.initialConstr_) {
  parameters_.historySize = lambdaControl_.HistorySize(variables_.Length());
  parameters_.lineSearch = kLineSearchArmijo;
  // The tolerances are set for a gradient of 0.25 w D; the objective hands
  // over the true dQ/dw = 2 w D, eight times larger. Both tests scale with the
  // gradient, so scaling them keeps every accepted step and every stop where
  // the smaller gradient would put them (the directions do not change).
  parameters_.gradientTolerance *= kGradientScale;
  parameters_.decreaseFactor /= kGradientScale;
  BuildVectors();
}

void LbfgsDriver::BuildVectors() { gradient_.AllocateLike(variables_); }

void LbfgsDriver::TransformToVariables() {
  const bool plus = engine_.in_.f000Plus != 0.0, minus = engine_.in_.f000Minus != 0.0;
  engine_.ForEachBlock([&](int t) {
    ThreadData* block = engine_.threads_[static_cast<size_t>(t)];
    for (int i = 0; i < block->voxelCount_; ++i) {
      const double m = block->multiplicity_[static_cast<size_t>(i)];
      if (plus) block->varPlus_.p_[i] = std::sqrt(std::fabs(m * block->varPlus_.p_[i]));
      if (minus) block->varMinus_.p_[i] = std::sqrt(std::fabs(m * block->varMinus_.p_[i]));
    }
  });
}

double LbfgsDriver::LambdaResidual(void* instance, double lambda) {
  LbfgsDriver& d = *static_cast<LbfgsDriver*>(instance);
  MEMEngineState& e = d.engine_;
  const double totalPlus = e.in_.f000Plus, totalMinus = e.in_.f000Minus;
  e.ForEachBlock([&](int t) {
    const ThreadData* block = e.threads_[static_cast<size_t>(t)];
    const double* gradient = block->voxelGradient_.p_;
    e.ForEachTileOfBlock(t, [&](int first, int last, double* sums) {
      double zPlus = 0.0, zMinus = 0.0;
      for (int start = first; start < last; start += kVectorMathChunk) {
        const int n = std::min(kVectorMathChunk, last - start);
        double expPlus[kVectorMathChunk], expMinus[kVectorMathChunk];
        for (int k = 0; k < n; ++k) {
          expPlus[k] = -lambda * gradient[start + k];
          expMinus[k] = lambda * gradient[start + k];
        }
        if (totalPlus != 0.0) VectorExp(expPlus, n);
        if (totalMinus != 0.0) VectorExp(expMinus, n);
        for (int k = 0; k < n; ++k) {
          const size_t i = static_cast<size_t>(start + k);
          const double m = block->multiplicity_[i];
          if (totalPlus != 0.0) zPlus += m * (block->priorPlus_[i] / totalPlus) * expPlus[k];
          if (totalMinus != 0.0) zMinus += m * (block->priorMinus_[i] / totalMinus) * expMinus[k];
        }
      }
      sums[0] = zPlus;
      sums[1] = zMinus;
    });
  });
  const double zPlus = e.SumVoxelTiles(0), zMinus = e.SumVoxelTiles(1);
  double residual = -(d.meanPlus_ + d.meanMinus_);
  if (totalPlus != 0.0) residual += std::log(std::fabs(zPlus));
  if (totalMinus != 0.0) residual += std::log(std::fabs(zMinus));
  return residual;
}

void LbfgsDriver::RestartSearch() {
  MEMEngineState& e = engine_;
  const MEMSettings& s = *e.in_.settings;
  const bool plus = e.in_.f000Plus != 0.0, minus = e.in_.f000Minus != 0.0;
  const int negativeBase = plus ? e.blockCount_ : 0;
  e.ForEachBlock([&](int t) {
    ThreadData* block = e.threads_[static_cast<size_t>(t)];
    e.ForEachTileOfBlock(t, [&](int first, int last, double* sums) {
      double entropy = 0.0, total = 0.0;
      for (int channel = 0; channel < 2; ++channel) {
        if (!(channel == 0 ? plus : minus)) continue;
        double* g = e.gradientSegments_[static_cast<size_t>(channel == 0 ? t : negativeBase + t)];
        for (int i = first; i < last; ++i) g[i] = 0.0;
        block->GeneralizedEntropy(channel == 0, g, first, last, entropy, total, s.jsA_, s.jsB_, s.jsC_);
        double sum = 0.0;
        for (int i = first; i < last; ++i) sum -= block->multiplicity_[static_cast<size_t>(i)] * g[i];
        sums[channel] = sum;
      }
    });
  });
  const double sumPlus = e.SumVoxelTiles(0), sumMinus = e.SumVoxelTiles(1);
  const double voxels = static_cast<double>(e.cellVoxelCount_);
  meanPlus_ = sumPlus / voxels;
  meanMinus_ = sumMinus / voxels;
  e.multipliers_[1] = -meanPlus_;
  e.multipliers_[2] = -meanMinus_;
  e.lambda1_ = 1.0;
  const double lambda = SolveForLambda(&LbfgsDriver::LambdaResidual, this, e.lambda1_, 1e-4, 4.0);
  // The search also ends on flat stretches of a residual without a root
  // (near lambda = 0 the residual of a flat density tends to a positive
  // constant); such a point is no estimate of lambda, and the run keeps its
  // starting value q = <dC/dR> instead.
  bool root = lambda > 0.0 && std::isfinite(lambda);
  if (root) {
    const double here = LambdaResidual(this, lambda);
    root = std::fabs(here) <= 1e-4 ||
           LambdaResidual(this, lambda * (1.0 - 1e-3)) * LambdaResidual(this, lambda * (1.0 + 1e-3)) <= 0.0;
  }
  if (root) {
    e.multipliers_[0] = 1.0 / lambda;
  } else {
    e.lambda1_ = 1.0 / e.multipliers_[0];
    PrintMessage("The restart density gives no root for lambda; the run starts from lambda = %E.\n", e.lambda1_);
  }
}

void LbfgsDriver::Renormalise() {
  MEMEngineState& e = engine_;
  const bool plus = e.in_.f000Plus != 0.0, minus = e.in_.f000Minus != 0.0;
  // A total that is zero or not finite gives no usable scale: the densities
  // then stay as they are rather than become infinite.
  auto usable = [](double scale) { return std::isfinite(scale) && scale > 0.0 ? scale : 1.0; };
  const double scalePlus = plus ? usable(e.in_.f000Plus / e.calcPlus_) : 1.0;
  const double scaleMinus = minus ? usable(e.in_.f000Minus / e.calcMinus_) : 1.0;
  const double rootPlus = std::sqrt(scalePlus), rootMinus = std::sqrt(scaleMinus);
  e.ForEachBlock([&](int t) {
    ThreadData* block = e.threads_[static_cast<size_t>(t)];
    for (int i = 0; i < block->voxelCount_; ++i) {
      if (plus) {
        block->rhoPlus_.p_[i] *= scalePlus;
        block->varPlus_.p_[i] *= rootPlus;
      }
      if (minus) {
        block->rhoMinus_.p_[i] *= scaleMinus;
        block->varMinus_.p_[i] *= rootMinus;
      }
    }
  });
  e.TransformEntropyGradient();
  const int negativeBase = plus ? e.blockCount_ : 0;
  e.ForEachBlock([&](int t) {
    const ThreadData* block = e.threads_[static_cast<size_t>(t)];
    e.ForEachTileOfBlock(t, [&](int first, int last, double* sums) {
      double sumPlus = 0.0, sumMinus = 0.0;
      for (int i = first; i < last; ++i) {
        const double m = block->multiplicity_[static_cast<size_t>(i)];
        if (plus) sumPlus += m * e.gradientSegments_[static_cast<size_t>(t)][i];
        if (minus) sumMinus += m * e.gradientSegments_[static_cast<size_t>(negativeBase + t)][i];
      }
      sums[0] = sumPlus;
      sums[1] = sumMinus;
    });
  });
  const double sumPlus = e.SumVoxelTiles(0), sumMinus = e.SumVoxelTiles(1);
  const double voxels = static_cast<double>(e.cellVoxelCount_);
  const double muStep = lambdaControl_.MuStep();
  if (plus) e.multipliers_[1] += muStep * (sumPlus / voxels - e.multipliers_[1]);
  if (minus) e.multipliers_[2] += muStep * (sumMinus / voxels - e.multipliers_[2]);
  if (RefitsWeights()) {
    e.RefitAutoWeights();
    e.EvaluateConstraint(e.cycle_);
  }
}

bool LbfgsDriver::RefitsWeights() const {
  const MEMSettings& s = *engine_.in_.settings;
  return s.weightD_ == kWeightDAutomatic && RefitsWeightsAtRestarts(s.weightRefit_, s.lambdaControl_);
}

void LbfgsDriver::EvaluateAtCurrentPoint() { EvaluateObjective(this, variables_, gradient_, engine_.nasym_, 1.0); }

bool LbfgsDriver::RecordCall(int status) {
  MEMEngineState& e = engine_;
  outcome_.calls.push_back({e.cycle_ - recordCycle_, status, Lambda(), e.constr_, outcome_.dQdR});
  recordCycle_ = e.cycle_;
  // Weights refitted between the calls change the course of CONSTR against
  // lambda that the watch reads (and the standard control keeps its old
  // endings this way).
  return !RefitsWeights() && stallWatch_.Record(e.cycle_, Lambda(), e.constr_);
}

void LbfgsDriver::EndUnfittable() {
  MEMEngineState& e = engine_;
  e.unfittableScale_ = ReportUnfittableData(stallWatch_, e.cycle_, Lambda(), e.in_.settings->scio_);
  e.iterationStopped_ = true;
  outcome_.unfittable = true;
}

void LbfgsDriver::ExplainNoProgress() {
  MEMEngineState& e = engine_;
  const double C = e.constr_;
  if (C < 1.0 - kLbfgsConstrTolerance) {
    PrintMessage(
        "CONSTR is %.6g, below 1, with lambda down to %.4g: the starting density (or the prior) fits the "
        "data more closely than their uncertainties ask for, and the result stays near it.\n",
        C, Lambda());
  } else if (C > 1.0 + kLbfgsConstrTolerance) {
    e.unfittableScale_ = ReportNotFitted(e.in_.settings->scio_, C);
  } else {
    PrintMessage(
        "CONSTR is %.6g, within %g of 1, but the gradient test (epsilon %g) was not met: the objective "
        "cannot be lowered further in double precision; a larger epsilon accepts this point.\n",
        C, kLbfgsConstrTolerance, e.in_.settings->epsilon_);
  }
}

int LbfgsDriver::RestartRequest(int k) {
  if (!lambdaControl_.KeepsPairs()) return kLbfgsRestart;
  if (RecordCall(kLbfgsRestart)) return kLbfgsStalled;
  Renormalise();
  const double q = engine_.multipliers_[0];
  engine_.multipliers_[0] = lambdaControl_.NextInverseLambda(q, engine_.constr_);
  // The curvature of the fit term grows with lambda: pairs measured at a
  // lambda far from the new one would mislead the next steps.
  if (!lambdaControl_.PairsStayValid(q / engine_.multipliers_[0])) {
    movedAtRestart_ = true;
    return kLbfgsRestart;
  }
  changeIteration_ = k;
  return kLbfgsObjectiveChanged;
}

LbfgsOutcome LbfgsDriver::Run(LbfgsStart start) {
  MEMEngineState& e = engine_;
  const MEMSettings& s = *e.in_.settings;
  TransformToVariables();
  PrintMessage("start lbfgs optimization\n");
  // With a perfect starting fit <dC/dR> is 0; lambda = 1 then stands in.
  e.multipliers_[0] = e.dCdR_ > 0.0 && std::isfinite(e.dCdR_) ? e.dCdR_ : 1.0;
  if (start == LbfgsStart::kFromCurrentDensities) {
    RestartSearch();
  } else if (s.restart_ != 0) {
    if (s.restart_ == 1 && RefitsWeights()) e.RefitAutoWeights();
    RestartSearch();
  }

  int idleCalls = 0;
  for (;;) {
    const int cycleBefore = e.cycle_;
    recordCycle_ = cycleBefore;
    changeIteration_ = 0;
    const int status = LbfgsMinimize(e.nasym_, variables_, gradient_, outcome_.objective, &EvaluateObjective,
                                     &ReportProgress, this, parameters_, &workspace_);
    ++outcome_.minimiserCalls;
    outcome_.status = status;
    // A restart whose multipliers moved already was recorded then.
    const bool moved = movedAtRestart_ && status == kLbfgsRestart;
    movedAtRestart_ = false;
    // A stall seen within the call was recorded there.
    const bool stalled = status == kLbfgsStalled || (!moved && RecordCall(status));
    if (stalled) {
      EndUnfittable();
      break;
    }
    if (status >= kLbfgsStop) break;
    if (s.iterationSwitch_ != 0) PrintMessage("L-BFGS: %s\n", LbfgsCallEnd(status));
    if (status == kLbfgsRestart && !moved) {
      Renormalise();
      e.multipliers_[0] = lambdaControl_.NextInverseLambda(e.multipliers_[0], e.constr_);
    } else if (status == kLbfgsGradientMet) {
      e.multipliers_[0] = lambdaControl_.NextInverseLambda(e.multipliers_[0], e.constr_);
    }
    if (e.cycle_ >= s.maxCycles_) break;
    idleCalls = e.cycle_ == cycleBefore ? idleCalls + 1 : 0;
    if (idleCalls >= kMaxIdleCalls) {
      PrintMessage("The L-BFGS minimiser made no progress in %d consecutive calls; the iteration stops.\n",
                   idleCalls);
      ExplainNoProgress();
      outcome_.stalled = true;
      e.iterationStopped_ = true;
      break;
    }
  }
  e.lambda1_ = Lambda();
  // The densities, structure factors and statistics that the result files
  // show are those of the point the run ended on.
  EvaluateAtCurrentPoint();
  e.ComputeStructureFactors(true);
  return outcome_;
}

LbfgsOutcome RunLbfgs(MEMEngineState& engine, LbfgsStart start) {
  LbfgsDriver driver(engine);
  return driver.Run(start);
}
