// The dual Newton analysis (algorithm 4, and 5 for intensities) and what
// its end says.
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/DualNewton.h"
#include "engine/EngineState.h"
#include "engine/StallWatch.h"
#include "lbfgs/LbfgsDriver.h"
#include "run/Messages.h"

namespace {

// The data are fitted at the best CONSTR scaled down by this margin: the
// scale_sigma reported then fits at a finite lambda.
constexpr double kFitMargin = 1.05;

}  // namespace

void MEMEngineState::RunDual() {
  const std::string inapplicable = DualInapplicable(*this);
  if (!inapplicable.empty()) {
    PrintMessage("The dual Newton method does not apply here (%s): ZSPA handing over to L-BFGS runs instead.\n",
                 inapplicable.c_str());
    if (phaseAlgorithm_ == kAlgorithmZspa)
      RunZspaThenLbfgs();
    else
      RunLbfgs(*this);
    return;
  }
  phaseAlgorithm_ = kAlgorithmDual;
  const long forward0 = transform_.ForwardCount(), backward0 = transform_.BackwardCount();
  DualNewtonSolver solver(*this);
  const DualOutcome outcome = solver.Run(in_.settings->maxCycles_);
  PrintMessage(
      "Dual Newton: %d lambda values, %d Newton steps, %d conjugate-gradient steps, %ld forward and %ld "
      "backward transforms.\n",
      outcome.lambdaValues, outcome.newtonSteps, outcome.cgSteps, transform_.ForwardCount() - forward0,
      transform_.BackwardCount() - backward0);
  if (outcome.end == DualEnd::kNoProgress) {
    // L-BFGS needs no Hessian: it goes on where the dual's steps cannot.
    PrintMessage("The dual Newton steps make no further progress (%s): L-BFGS goes on from their density.\n",
                 outcome.why.c_str());
    handoverCycle_ = cycle_;
    phaseAlgorithm_ = kAlgorithmLbfgs;
    BindVariables();
    EvaluateCurrentDensities();
    RunLbfgs(*this, LbfgsStart::kFromCurrentDensities);
    return;
  }
  if (outcome.end == DualEnd::kUnfittable) {
    unfittableScale_ = FittingScaleSigma(in_.settings->scio_, outcome.bestConstr * kFitMargin);
    PrintError(
        "The data cannot be fitted at their standard uncertainties: CONSTR stays near %.6g however large "
        "lambda grows. With the uncertainties scaled by %.4g (scale_sigma %.4g) they would be; the "
        "iteration stops.\n",
        outcome.bestConstr, std::sqrt(outcome.bestConstr * kFitMargin), unfittableScale_);
  }
}
