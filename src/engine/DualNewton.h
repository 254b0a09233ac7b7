// The MEM problem solved through its dual. For the Shannon entropy with a
// fixed total and a constraint that is a sum of squares linear in the
// density, the maximiser at a multiplier lambda is
//   rho(y) = F(000) tau exp(-A* y) / Z(y),
// one multiplier y_k per data component, A* the backward transform of
// coefficients (the constraint gradient's path). y minimises the convex dual
//   D(y) = F(000) ln Z(y) + y.b + sum y_k^2 / (2 lambda h_k),
// whose gradient costs one forward transform and whose Hessian-vector
// product costs one transform pair; Newton steps with conjugate gradients
// solve it in few pairs whatever the dynamic range of the data. lambda is
// then moved, each solve warm-started, until CONSTR is 1.
#pragma once

#include <string>
#include <vector>

#include "engine/DualObservations.h"

class MEMEngineState;

// How a run ended.
enum class DualEnd { kConverged, kUnfittable, kNoProgress, kCycleLimit, kInterrupted };

struct DualOutcome {
  DualEnd end = DualEnd::kConverged;
  int newtonSteps = 0, cgSteps = 0, lambdaValues = 0;
  // kUnfittable: the smallest CONSTR reached and the scale_sigma at which
  // the data would be fitted.
  double bestConstr = 0.0, fittingScale = 0.0;
  std::string why;  // kNoProgress: the reason
};

class DualNewtonSolver {
public:
  explicit DualNewtonSolver(MEMEngineState& engine);

  // Runs from the prior until CONSTR is 1 or another end; at most
  // maxCycles Newton steps. Leaves the densities in the blocks' rhoPlus_
  // and varPlus_ and the engine's statistics of that density.
  DualOutcome Run(int maxCycles);

  // Pieces, public for the tests.
  // The density of the current multipliers, its ln Z, the structure
  // factors and the dual's gradient (one forward transform).
  void EvaluateAt(double lambda);
  // dst = H src (the dual's Hessian at the current density), one pair;
  // with withQuadratic false only the data part A diag(rho) A* - rank one.
  void HessianTimes(const double* src, double* dst, bool withQuadratic);
  double DualValue(double alpha) const;  // D(y + alpha p) along the direction held
  const std::vector<double>& Gradient() const { return gradient_; }
  const std::vector<double>& Multipliers() const { return y_; }
  // y and A* y (one backward transform); EvaluateAt then gives its density.
  void SetMultipliers(const std::vector<double>& y);
  const DualObservations& Observations() const { return obs_; }
  // RMS of the gradient in standard uncertainties.
  double GradientMisfit() const;

  // Members of an uncertainty estimate: observations redrawn, lambda kept.
  // From the density the blocks hold (the end of a run of any algorithm):
  // y = lambda h (c - b), lambda fitted to the density's exponent, then
  // Newton steps at that lambda for the engine's observations to `misfit`.
  // False when the steps do not get there in maxNewton.
  bool StartFromSolution(double misfit, int maxNewton);
  double Lambda() const { return lambda_; }
  // Newton steps at the solution's lambda from its multipliers for the
  // observations the engine holds now, to `misfit` in at most maxNewton;
  // the blocks' rhoPlus_ then hold the member's density. False when the
  // budget ran out first.
  bool SolveMember(double misfit, int maxNewton);

private:
  // ln Z of exponent -(phi + alpha step); with store, rho into rhoPlus_.
  double LogPartition(double alpha, bool store);
  void SpreadMultipliers(const double* y);  // A* y into the blocks' voxelGradient_
  // Solves at the current lambda to the given misfit; false at an end.
  bool SolveAtLambda(double finest, int maxCycles, DualOutcome& outcome);
  double Tolerance(double finest) const;
  bool NewtonStep(DualOutcome& outcome);
  // Conjugate gradients for H p = -gradient, phiStep_ = A* p alongside.
  int ConjugateGradients(double forcing);
  bool LineSearch(double& alpha);
  void Precondition(const std::vector<double>& r, std::vector<double>& z) const;
  double DataCurvature(const std::vector<double>& u, double uHu, bool withQuadratic) const;
  void MoveLambda(double lambda);  // warm start: y rescaled to the new lambda
  void RecordCycle(double previousConstr);
  double NextLambda() const;
  bool Stalled() const;
  void Finish(DualOutcome& outcome);
  double FittedExponentScale();  // s in ln(rho / tau) = -s phi + const, weighted by rho
  bool StepToMisfit(double misfit, int maxNewton);

  MEMEngineState& e_;
  DualObservations obs_;
  double total_ = 0.0;  // F(000)
  double lambda_ = 0.0;
  double dataCurvature_ = 0.0;  // mean diagonal of the data part, for the preconditioner
  double logZ_ = 0.0;
  std::vector<double> y_, gradient_, calc_, step_;
  std::vector<double> residual_, precond_, direction_, product_;
  std::vector<double> phi_, phiStep_;  // A* y and A* p per asymmetric voxel
  std::vector<double> blockMax_;
  // The multipliers and A* y of the last lambda solved (savedLambda_ > 0).
  std::vector<double> savedY_, savedPhi_;
  double savedLambda_ = 0.0;
  // (ln lambda, ln CONSTR) of each solved lambda.
  std::vector<std::pair<double, double>> history_;
  // The solution's multipliers, A* y and component values (members start there).
  std::vector<double> solutionY_, solutionPhi_, solutionCalc_;
  int cgLimit_ = 1 << 30;  // conjugate-gradient steps per Newton step, besides the run's own bound
  int cycles_ = 0;
};
