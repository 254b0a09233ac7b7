// The dual Newton steps of the members of an uncertainty estimate. A member
// differs from the solved problem only in its targets b, which enter the
// dual linearly: at the solution's lambda its multipliers are those of the
// solution moved by one Newton step or a few, where a run from the prior
// would search lambda again.
#include <algorithm>
#include <cmath>

#include "engine/DualNewton.h"
#include "engine/EngineState.h"
#include "run/StopSignals.h"

namespace {

// The Newton systems are solved to this fraction of the misfit asked for:
// one or two steps then end a member.
constexpr double kForcingShare = 0.5;
constexpr double kMinForcing = 1e-3;
constexpr double kMaxMemberForcing = 0.5;
// A member's Newton system is solved with at most this many conjugate-
// gradient steps: a partial solve is still a descent direction, and a
// system that needs more (a sharp density, where the exponential's
// curvature limits the step anyway) is better met by a further Newton step
// from a nearer point (zno: 76 forward transforms a member without the
// bound, 62 with it; sucrose.hkl at 0.2 A: 72 and 71).
constexpr int kMemberCgSteps = 30;

}  // namespace

// Least squares of ln(rho / tau) on phi = A*(h (c - b)), weighted by
// M rho (the dual Hessian's metric): at a maximum of the entropy the
// exponent is -lambda phi + const.
double DualNewtonSolver::FittedExponentScale() {
  auto sums = [&](double meanPhi, double meanLog, bool second) {
    e_.ForEachBlock([&](int t) {
      const ThreadData* b = e_.threads_[static_cast<size_t>(t)];
      const double* phi = phi_.data() + b->firstVoxel_;
      const double* tau = b->priorPlus_.data();
      const double* rho = b->rhoPlus_.p_;
      const int* m = b->multiplicity_.data();
      e_.ForEachTileOfBlock(t, [&](int first, int last, double* s) {
        for (int i = first; i < last; ++i) {
          if (!(rho[i] > 0.0) || !(tau[i] > 0.0)) continue;
          const double w = m[i] * rho[i], x = phi[i] - meanPhi, y = std::log(rho[i] / tau[i]) - meanLog;
          s[0] += w;
          s[1] += w * (second ? x * x : x);
          s[2] += w * (second ? x * y : y);
        }
      });
    });
  };
  sums(0.0, 0.0, false);
  const double weight = e_.SumVoxelTiles(0);
  if (!(weight > 0.0)) return 0.0;
  const double meanPhi = e_.SumVoxelTiles(1) / weight, meanLog = e_.SumVoxelTiles(2) / weight;
  sums(meanPhi, meanLog, true);
  const double variance = e_.SumVoxelTiles(1);
  return variance > 0.0 ? -e_.SumVoxelTiles(2) / variance : 0.0;
}

bool DualNewtonSolver::StartFromSolution(double misfit, int maxNewton) {
  // The residuals c - b of the density the blocks hold.
  e_.ComputeStructureFactors(false);
  ContractStructureFactors(obs_, e_, e_.refl_.calcA.data(), e_.refl_.calcB.data(), calc_.data());
  std::vector<double> y(y_.size());
  for (size_t k = 0; k < y.size(); ++k) y[k] = obs_.curvature[k] * (calc_[k] - obs_.target[k]);
  SetMultipliers(y);
  const double lambda = FittedExponentScale();
  if (!(lambda > 0.0) || !std::isfinite(lambda)) return false;
  for (double& v : y_) v *= lambda;
  for (double& p : phi_) p *= lambda;
  EvaluateAt(lambda);
  HessianTimes(y_.data(), product_.data(), false);
  dataCurvature_ = DataCurvature(
      y_,
      [&] {
        double s = 0.0;
        for (size_t k = 0; k < y_.size(); ++k) s += y_[k] * product_[k];
        return s;
      }(),
      false);
  if (!StepToMisfit(misfit, maxNewton)) return false;
  solutionY_ = y_;
  solutionPhi_ = phi_;
  solutionCalc_ = calc_;
  return true;
}

bool DualNewtonSolver::SolveMember(double misfit, int maxNewton) {
  ReadTargets(e_, obs_);
  y_ = solutionY_;
  phi_ = solutionPhi_;
  calc_ = solutionCalc_;
  // The solution's density and, the targets being linear in the dual, its
  // gradient for the new ones: no transform.
  logZ_ = LogPartition(0.0, true);
  for (size_t k = 0; k < y_.size(); ++k)
    gradient_[k] = obs_.target[k] - calc_[k] + y_[k] / (lambda_ * obs_.curvature[k]);
  cgLimit_ = kMemberCgSteps;
  return StepToMisfit(misfit, maxNewton);
}

bool DualNewtonSolver::StepToMisfit(double misfit, int maxNewton) {
  for (int steps = 0; GradientMisfit() > misfit; ++steps) {
    if (steps >= maxNewton || StopRequested()) return false;
    ConjugateGradients(std::clamp(kForcingShare * misfit / GradientMisfit(), kMinForcing, kMaxMemberForcing));
    double alpha = 0.0;
    if (!LineSearch(alpha)) return false;
    for (size_t k = 0; k < y_.size(); ++k) y_[k] += alpha * step_[k];
    for (size_t i = 0; i < phi_.size(); ++i) phi_[i] += alpha * phiStep_[i];
    EvaluateAt(lambda_);
  }
  return true;
}
