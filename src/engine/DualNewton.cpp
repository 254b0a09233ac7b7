#include "engine/DualNewton.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/EngineState.h"
#include "run/Messages.h"
#include "run/StopSignals.h"

namespace {

// A lambda's solve ends at this gradient misfit (in standard
// uncertainties), the last one at the finer value.
constexpr double kSolveMisfit = 3e-3;
constexpr double kFinalMisfit = 1e-3;
// Far from the fit, a solve ends at this fraction of the RMS misfit's
// distance from 1.
constexpr double kRoughFraction = 0.05;
// The run ends once |CONSTR - 1| is below this: inside the L-BFGS verdict's
// tolerance with room for the final evaluation's rounding.
constexpr double kConstrTarget = 0.005;
constexpr int kMaxCgSteps = 200;
// A run that needs more lambda values than this does not close in.
constexpr int kMaxLambdaValues = 60;
// Newton's linear system is solved to at most this relative residual, finer
// as the gradient shrinks (inexact Newton).
constexpr double kMaxForcing = 0.5;
constexpr int kMaxHalvings = 40;
constexpr double kArmijo = 1e-4;
// A lambda whose solve needs more Newton steps than this is out of the
// dual's reach (a density too sharp for its Hessian): the run ends there.
constexpr int kMaxNewtonPerLambda = 30;
// exp of exponents below this (relative to the largest) would underflow to
// a density of 0, whose entropy is not finite.
constexpr double kMinExponent = -700.0;

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
  return s;
}

}  // namespace

DualNewtonSolver::DualNewtonSolver(MEMEngineState& engine)
    : e_(engine), obs_(BuildDualObservations(engine)), total_(engine.in_.f000Plus) {
  const size_t k = static_cast<size_t>(obs_.Count());
  for (std::vector<double>* v : {&y_, &gradient_, &calc_, &step_, &residual_, &precond_, &direction_, &product_})
    v->assign(k, 0.0);
  phi_.assign(static_cast<size_t>(e_.nasym_), 0.0);
  phiStep_.assign(static_cast<size_t>(e_.nasym_), 0.0);
  blockMax_.assign(static_cast<size_t>(e_.blockCount_), 0.0);
}

double DualNewtonSolver::LogPartition(double alpha, bool store) {
  // exp of the exponent less its largest value: no overflow.
  e_.ForEachBlock([&](int t) {
    const ThreadData* b = e_.threads_[static_cast<size_t>(t)];
    const double* phi = phi_.data() + b->firstVoxel_;
    const double* step = phiStep_.data() + b->firstVoxel_;
    double top = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < b->voxelCount_; ++i) top = std::max(top, -(phi[i] + alpha * step[i]));
    blockMax_[static_cast<size_t>(t)] = top;
  });
  const double top = *std::max_element(blockMax_.begin(), blockMax_.end());
  e_.ForEachBlock([&](int t) {
    ThreadData* b = e_.threads_[static_cast<size_t>(t)];
    const double* phi = phi_.data() + b->firstVoxel_;
    const double* step = phiStep_.data() + b->firstVoxel_;
    const double* tau = b->priorPlus_.data();
    const int* m = b->multiplicity_.data();
    double* rho = b->rhoPlus_.p_;
    e_.ForEachTileOfBlock(t, [&](int first, int last, double* sums) {
      double z = 0.0;
      for (int i = first; i < last; ++i) {
        const double value = tau[i] * std::exp(std::max(kMinExponent, -(phi[i] + alpha * step[i]) - top));
        if (store) rho[i] = value;
        z += m[i] * value;
      }
      sums[0] = z;
    });
  });
  const double z = e_.SumVoxelTiles(0);
  if (store) {
    const double factor = total_ / z;
    e_.ForEachBlock([&](int t) {
      ThreadData* b = e_.threads_[static_cast<size_t>(t)];
      for (int i = 0; i < b->voxelCount_; ++i) b->rhoPlus_.p_[i] *= factor;
    });
  }
  return top + std::log(z);
}

double DualNewtonSolver::DualValue(double alpha) const {
  double value = 0.0;
  for (size_t k = 0; k < y_.size(); ++k) {
    const double y = y_[k] + alpha * step_[k];
    value += y * obs_.target[k] + y * y / (2.0 * lambda_ * obs_.curvature[k]);
  }
  return total_ * const_cast<DualNewtonSolver*>(this)->LogPartition(alpha, false) + value;
}

void DualNewtonSolver::EvaluateAt(double lambda) {
  lambda_ = lambda;
  logZ_ = LogPartition(0.0, true);
  e_.calcPlus_ = total_;
  e_.calcMinus_ = 0.0;
  e_.ComputeStructureFactors(false);
  ContractStructureFactors(obs_, e_, e_.refl_.calcA.data(), e_.refl_.calcB.data(), calc_.data());
  for (size_t k = 0; k < y_.size(); ++k)
    gradient_[k] = obs_.target[k] - calc_[k] + y_[k] / (lambda_ * obs_.curvature[k]);
  e_.EvaluateConstraint(e_.cycle_);
}

double DualNewtonSolver::GradientMisfit() const {
  double sum = 0.0;
  for (size_t k = 0; k < y_.size(); ++k) {
    const double g = gradient_[k] * obs_.scale[k];
    sum += g * g;
  }
  return std::sqrt(sum / static_cast<double>(std::max<size_t>(1, y_.size())));
}

void DualNewtonSolver::SpreadMultipliers(const double* y) {
  ExpandMultipliers(obs_, e_, y, e_.refl_.dCdA.data(), e_.refl_.dCdB.data());
  e_.SpreadConstraintGradient();
}

void DualNewtonSolver::SetMultipliers(const std::vector<double>& y) {
  y_ = y;
  SpreadMultipliers(y_.data());
  e_.ForEachBlock([&](int t) {
    const ThreadData* b = e_.threads_[static_cast<size_t>(t)];
    std::copy(b->voxelGradient_.p_, b->voxelGradient_.p_ + b->voxelCount_, phi_.data() + b->firstVoxel_);
  });
}

void DualNewtonSolver::HessianTimes(const double* src, double* dst, bool withQuadratic) {
  SpreadMultipliers(src);
  // d rho = -rho (g - <g>): the density's response, its total kept.
  e_.ForEachBlock([&](int t) {
    const ThreadData* b = e_.threads_[static_cast<size_t>(t)];
    const double* g = b->voxelGradient_.p_;
    const double* rho = b->rhoPlus_.p_;
    const int* m = b->multiplicity_.data();
    e_.ForEachTileOfBlock(t, [&](int first, int last, double* sums) {
      double s = 0.0;
      for (int i = first; i < last; ++i) s += m[i] * rho[i] * g[i];
      sums[0] = s;
    });
  });
  const double mean = e_.SumVoxelTiles(0) / total_;
  e_.ComputeStructureFactors(false, [&](int t, double* cell) {
    ThreadData* b = e_.threads_[static_cast<size_t>(t)];
    const double* g = b->voxelGradient_.p_;
    const double* rho = b->rhoPlus_.p_;
    double* out = b->rhoTotal_.p_;
    for (int i = 0; i < b->voxelCount_; ++i) out[i] = rho[i] * (g[i] - mean);
    if (cell != nullptr) std::copy(out, out + b->voxelCount_, cell);
  });
  ContractStructureFactors(obs_, e_, e_.refl_.calcA.data(), e_.refl_.calcB.data(), dst);
  if (withQuadratic)
    for (size_t k = 0; k < y_.size(); ++k) dst[k] += src[k] / (lambda_ * obs_.curvature[k]);
}

// z = M^-1 r, M the model a_k 1 1' + diag(1 / (lambda h_k)) on each class
// of repeated components (a_k = c / M_k the data part's diagonal), inverted
// with the Sherman-Morrison formula; a single component's M is its diagonal.
void DualNewtonSolver::Precondition(const std::vector<double>& r, std::vector<double>& z) const {
  const int classes = static_cast<int>(obs_.classStart.size()) - 1;
  for (int c = 0; c < classes; ++c) {
    const int first = obs_.classStart[static_cast<size_t>(c)], last = obs_.classStart[static_cast<size_t>(c) + 1];
    const size_t lead = static_cast<size_t>(obs_.classMembers[static_cast<size_t>(first)]);
    const double a = dataCurvature_ / obs_.multiplicity[lead];
    double sumR = 0.0, sumInverse = 0.0;
    for (int m = first; m < last; ++m) {
      const size_t k = static_cast<size_t>(obs_.classMembers[static_cast<size_t>(m)]);
      const double inverse = lambda_ * obs_.curvature[k];  // 1 / d_k
      sumR += inverse * r[k];
      sumInverse += inverse;
    }
    const double shift = a * sumR / (1.0 + a * sumInverse);
    for (int m = first; m < last; ++m) {
      const size_t k = static_cast<size_t>(obs_.classMembers[static_cast<size_t>(m)]);
      z[k] = lambda_ * obs_.curvature[k] * (r[k] - shift);
    }
  }
}

// Conjugate gradients, preconditioned by Precondition.
int DualNewtonSolver::ConjugateGradients(double forcing) {
  const size_t n = y_.size();
  std::fill(step_.begin(), step_.end(), 0.0);
  std::fill(phiStep_.begin(), phiStep_.end(), 0.0);
  for (size_t k = 0; k < n; ++k) residual_[k] = -gradient_[k];
  Precondition(residual_, direction_);
  double rz = 0.0;
  for (size_t k = 0; k < n; ++k) rz += residual_[k] * direction_[k];
  std::vector<double>& z = precond_;  // M^-1 r
  const double goal = forcing * GradientMisfit();
  int steps = 0;
  while (steps < std::min(kMaxCgSteps, cgLimit_)) {
    HessianTimes(direction_.data(), product_.data(), true);
    ++steps;
    const double curvature = Dot(direction_, product_);
    if (!(curvature > 0.0)) break;
    if (steps == 1) {
      dataCurvature_ = DataCurvature(direction_, curvature, true);
    }
    const double a = rz / curvature;
    double misfit = 0.0;
    for (size_t k = 0; k < n; ++k) {
      step_[k] += a * direction_[k];
      residual_[k] -= a * product_[k];
      misfit += residual_[k] * obs_.scale[k] * residual_[k] * obs_.scale[k];
    }
    // A* p accumulates with p: the line search needs no transform.
    e_.ForEachBlock([&](int t) {
      const ThreadData* b = e_.threads_[static_cast<size_t>(t)];
      double* out = phiStep_.data() + b->firstVoxel_;
      for (int i = 0; i < b->voxelCount_; ++i) out[i] += a * b->voxelGradient_.p_[i];
    });
    if (std::sqrt(misfit / static_cast<double>(n)) <= goal) break;
    Precondition(residual_, z);
    const double rzNext = Dot(residual_, z);
    const double beta = rzNext / rz;
    rz = rzNext;
    for (size_t k = 0; k < n; ++k) direction_[k] = z[k] + beta * direction_[k];
  }
  return steps;
}

// The scale c of the data part's diagonal model c / M_k from u.Hu.
double DualNewtonSolver::DataCurvature(const std::vector<double>& u, double uHu, bool withQuadratic) const {
  double model = 0.0, quadratic = 0.0;
  for (size_t k = 0; k < u.size(); ++k) {
    model += u[k] * u[k] / obs_.multiplicity[k];
    if (withQuadratic) quadratic += u[k] * u[k] / (lambda_ * obs_.curvature[k]);
  }
  return model > 0.0 ? std::max(0.0, (uHu - quadratic) / model) : 0.0;
}

bool DualNewtonSolver::LineSearch(double& alpha) {
  const double slope = Dot(gradient_, step_);
  if (!(slope < 0.0)) return false;
  const double start = DualValue(0.0);
  // D is a large sum: its rounding must not reject a step that helps.
  const double rounding = 1e-13 * std::fabs(start);
  alpha = 1.0;
  for (int h = 0; h < kMaxHalvings; ++h, alpha *= 0.5) {
    const double value = DualValue(alpha);
    // The slack admits a step whose decrease rounding hides, never one that
    // leaves D where it was: at D's rounding floor such steps would go on for
    // ever without moving the fit.
    if (std::isfinite(value) && value <= start + kArmijo * alpha * slope + rounding && value < start) return true;
  }
  return false;
}

bool DualNewtonSolver::NewtonStep(DualOutcome& outcome) {
  const double misfit = GradientMisfit();
  const double forcing = std::min(kMaxForcing, std::sqrt(misfit));
  const int cg = ConjugateGradients(forcing);
  outcome.cgSteps += cg;
  double alpha = 0.0;
  if (!LineSearch(alpha)) {
    outcome.why =
        "no step along the Newton direction lowers the dual objective (its gradient is at rounding level)";
    return false;
  }
  for (size_t k = 0; k < y_.size(); ++k) y_[k] += alpha * step_[k];
  for (size_t i = 0; i < phi_.size(); ++i) phi_[i] += alpha * phiStep_[i];
  const double before = e_.constr_;
  EvaluateAt(lambda_);
  ++outcome.newtonSteps;
  RecordCycle(before);
  return true;
}

void DualNewtonSolver::RecordCycle(double previousConstr) {
  ++e_.cycle_;
  ++cycles_;
  e_.progress_.Record(e_.cycle_, e_.constr_, lambda_, e_.rf_, e_.wrf_, kNotComputed, kNotComputed);
  if (!e_.progress_.PrintsCycleLines()) return;
  PrintError(" CYCLE %d: Lambda=%E\n", e_.cycle_, lambda_);
  PrintError(" CONSTR = %13.6E  CONF = %13.6E  CONG = %13.6E\n", e_.constr_, e_.conf_, e_.cong_);
  PrintError("  DELTA = %13.6E    RF =  %-12.6f   wRF =  %-12.6f\n\n", e_.constr_ - previousConstr, e_.rf_,
             e_.wrf_);
}

// Far from CONSTR = 1 a rough solve places the next lambda as well: the
// misfit allowed is a fraction of the RMS residual's distance from 1 (and of
// the residual itself when it is below 1), from the current CONSTR.
double DualNewtonSolver::Tolerance(double finest) const {
  const double rms = std::sqrt(std::max(0.0, e_.constr_));
  return std::max(finest, kRoughFraction * std::fabs(rms - 1.0) * std::min(1.0, rms));
}

bool DualNewtonSolver::SolveAtLambda(double finest, int maxCycles, DualOutcome& outcome) {
  for (int steps = 0; GradientMisfit() > Tolerance(finest); ++steps) {
    if (steps >= kMaxNewtonPerLambda) {
      char text[160];
      std::snprintf(text, sizeof text, "the Newton steps at lambda %.4g do not converge (CONSTR %.6g)", lambda_,
                    e_.constr_);
      outcome.why = text;
      outcome.end = DualEnd::kNoProgress;
      return false;
    }
    if (StopRequested() || e_.progress_.StopAsked()) {
      outcome.end = DualEnd::kInterrupted;
      return false;
    }
    if (cycles_ >= maxCycles) {
      outcome.end = DualEnd::kCycleLimit;
      return false;
    }
    if (!NewtonStep(outcome)) {
      // Rounding stops the steps close to the solution: that is the solution.
      if (GradientMisfit() < 10.0 * Tolerance(finest)) return true;
      outcome.end = DualEnd::kNoProgress;
      return false;
    }
  }
  return true;
}

void DualNewtonSolver::Finish(DualOutcome& outcome) {
  e_.ForEachBlock([&](int t) {
    ThreadData* b = e_.threads_[static_cast<size_t>(t)];
    std::copy(b->rhoPlus_.p_, b->rhoPlus_.p_ + b->voxelCount_, b->varPlus_.p_);
  });
  e_.lambda1_ = lambda_;
  e_.EvaluateCurrentDensities();
  e_.ComputeStructureFactors(true);
  if (outcome.end == DualEnd::kUnfittable) {
    outcome.bestConstr = std::numeric_limits<double>::infinity();
    for (const auto& p : history_) outcome.bestConstr = std::min(outcome.bestConstr, std::exp(p.second));
  }
}

DualOutcome DualNewtonSolver::Run(int maxCycles) {
  DualOutcome outcome;
  cycles_ = 0;
  history_.clear();
  // From the prior (y = 0); the first lambda makes the data part and the
  // quadratic part of a typical component's curvature equal.
  EvaluateAt(1.0);
  if (e_.constr_ < 1.0 + kConstrTarget || obs_.Count() == 0) {
    Finish(outcome);
    return outcome;
  }
  HessianTimes(gradient_.data(), product_.data(), false);
  dataCurvature_ = DataCurvature(gradient_, Dot(gradient_, product_), false);
  std::vector<double> h = obs_.curvature;
  std::nth_element(h.begin(), h.begin() + static_cast<long>(h.size() / 2), h.end());
  const double median = h[h.size() / 2];
  double meanDiagonal = 0.0;
  for (double m : obs_.multiplicity) meanDiagonal += dataCurvature_ / m;
  meanDiagonal /= static_cast<double>(obs_.Count());
  lambda_ = meanDiagonal > 0.0 && median > 0.0 ? 1.0 / (meanDiagonal * median) : 1.0;
  EvaluateAt(lambda_);
  outcome.end = DualEnd::kCycleLimit;
  while (outcome.lambdaValues < kMaxLambdaValues) {
    ++outcome.lambdaValues;
    if (!SolveAtLambda(kSolveMisfit, maxCycles, outcome)) break;
    if (std::fabs(e_.constr_ - 1.0) < kConstrTarget) {
      if (!SolveAtLambda(kFinalMisfit, maxCycles, outcome)) break;
      // Tolerance() is the finest here: |CONSTR - 1| is small.
      if (std::fabs(e_.constr_ - 1.0) < kConstrTarget) {
        outcome.end = DualEnd::kConverged;
        break;
      }
    }
    history_.emplace_back(std::log(lambda_), std::log(e_.constr_));
    savedY_ = y_;
    savedPhi_ = phi_;
    savedLambda_ = lambda_;
    if (Stalled()) {
      outcome.end = DualEnd::kUnfittable;
      break;
    }
    MoveLambda(std::exp(NextLambda()));
  }
  if (outcome.lambdaValues >= kMaxLambdaValues && outcome.end == DualEnd::kCycleLimit) {
    outcome.end = DualEnd::kNoProgress;
    outcome.why = "the search for the lambda at which CONSTR is 1 did not close in";
  }
  // A failed solve leaves a density of no lambda: go back to the last solved.
  if (outcome.end == DualEnd::kNoProgress && savedLambda_ > 0.0) {
    y_ = savedY_;
    phi_ = savedPhi_;
    EvaluateAt(savedLambda_);
  }
  Finish(outcome);
  return outcome;
}
