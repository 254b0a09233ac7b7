// The L-BFGS analysis of the MEM engine: minimises
//   Q = (wCONSTR - 1) lambda + S+ + S- + mu+ (N+ - calc+) - mu- (N- - calc-)
// over w = sqrt(m |rho|) per asymmetric-unit voxel and channel, adjusting the
// multiplier lambda (kept as q = 1/lambda) and the normalisation
// multipliers mu+, mu- between calls of the minimiser.
#pragma once

#include <vector>

#include "engine/EngineState.h"
#include "engine/StallWatch.h"
#include "lbfgs/LambdaControl.h"
#include "lbfgs/LbfgsMinimize.h"
#include "lbfgs/LbfgsParameters.h"
#include "lbfgs/VectorXDMP.h"

// Where one minimiser call ended (before lambda was moved).
struct LbfgsCallRecord {
  int iterations;  // completed in this call
  int status;
  double lambda;
  double constr;
  double dQdR;
};

// What a run leaves besides the engine state.
struct LbfgsOutcome {
  int status = 0;          // status of the last minimiser call
  double objective = 0.0;  // Q of the last evaluation
  double dQdR = 0.0;       // <dQ/dR> of the last iteration
  double densityGradientRms = 0.0;
  int minimiserCalls = 0;
  bool stalled = false;     // ended because calls no longer completed iterations
  bool unfittable = false;  // ended because CONSTR stopped falling above 1
  std::vector<LbfgsCallRecord> calls;
};

// Where a run starts: the prepared densities (flat, prior, or a restart
// file's), or the densities another algorithm left (EvaluateCurrentDensities
// done), whose multipliers are then found as for a restart file.
enum class LbfgsStart { kPrepared, kFromCurrentDensities };

// Runs the L-BFGS analysis on a prepared engine (PrepareAnalysis done,
// cycle_ set by the caller); afterwards the caller runs FinalStatistics.
// The engine's densities, structure factors and fit statistics describe the
// last accepted point when it returns, whatever ended the run.
LbfgsOutcome RunLbfgs(MEMEngineState& engine, LbfgsStart start = LbfgsStart::kPrepared);

// q' from q = 1/lambda after a minimiser call: lambda grows by at most 1.4
// and shrinks by f = 1 + 0.6 (sqrt(CONSTR) - 1)(1 - c) when CONSTR < 1.
double UpdatedInverseLambda(double q, double constr, double jsC);

// The driver's working state; exposed for the tests of its pieces.
class LbfgsDriver {
public:
  explicit LbfgsDriver(MEMEngineState& engine);

  LbfgsOutcome Run(LbfgsStart start = LbfgsStart::kPrepared);

  // Callbacks of the minimiser (instance: the driver).
  static double EvaluateObjective(void* instance, const VectorXDMP& x, VectorXDMP& g, int n, double step);
  static int ReportProgress(void* instance, const VectorXDMP& x, const VectorXDMP& g, double value, double xNorm,
                            double gNorm, double step, int n, int k, int lineSearchEvaluations);
  // Root function of the restart search (instance: the driver).
  static double LambdaResidual(void* instance, double lambda);

  // Working values: densities -> w = sqrt(m |rho|).
  void TransformToVariables();
  // Sets mu+, mu- from the entropy gradient and lambda from the root search.
  void RestartSearch();
  // Rescale to the channel totals, move mu half-way to the mean entropy
  // gradient, refit automatic weights (restart request of the progress test).
  void Renormalise();
  // Whether the automatic weights are fitted again at restarts: they move the
  // constraint that lambda is being fitted to, so the fast control keeps the
  // fit to the data.
  bool RefitsWeights() const;
  // Re-evaluates the engine at the current variables (value mode).
  void EvaluateAtCurrentPoint();
  // What the progress test returns when lambda is due to move at iteration k
  // of a call: a restart of the minimiser, or (a control that keeps the
  // correction pairs) the move done here and the objective reported changed.
  int RestartRequest(int k);
  // Iterations of the current call since lambda last moved within it.
  int IterationsAtLambda(int k) const { return k - changeIteration_; }

  double Lambda() const { return 1.0 / engine_.multipliers_[0]; }

  MEMEngineState& engine_;
  VectorXDMP& variables_;  // the engine's: views on the blocks' varPlus_, then varMinus_
  // Own storage, not the engine's gradient_: the statistics every 500 cycles
  // leave the entropy gradient there while the minimiser goes on with this one.
  VectorXDMP gradient_;
  LbfgsParameters parameters_;
  LbfgsWorkspace workspace_;  // the minimiser's vectors, kept across its calls
  LbfgsOutcome outcome_;
  LambdaControl lambdaControl_;
  // Restart search: mean entropy gradients (sign-reversed) per channel.
  double meanPlus_ = 0.0, meanMinus_ = 0.0;

private:
  void BuildVectors();
  // Records where a call (or a move of lambda within one) ended; true when
  // the run has stalled above CONSTR = 1 and must end.
  bool RecordCall(int status);
  void EndUnfittable();
  // Says why the minimiser could not go on, from where CONSTR stands.
  void ExplainNoProgress();
  StallWatch stallWatch_;
  int recordCycle_ = 0;          // cycle at which the current record began
  int changeIteration_ = 0;      // iteration of the current call at which lambda last moved
  bool movedAtRestart_ = false;  // the multipliers moved before the restart was requested
};
