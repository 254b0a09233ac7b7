// The dual Newton analysis (algorithm 4) and what its end says.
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
  const long forward = transform_.ForwardCount() - forward0, backward = transform_.BackwardCount() - backward0;
  char text[512];
  switch (outcome.end) {
    case DualEnd::kConverged:
      std::snprintf(text, sizeof text, "converged: CONSTR %.6g at lambda %.4g", constr_, lambda1_);
      break;
    case DualEnd::kUnfittable: {
      const double scale = FittingScaleSigma(in_.settings->scio_, outcome.bestConstr * kFitMargin);
      unfittableScale_ = scale;
      std::snprintf(text, sizeof text,
                    "the data cannot be fitted at their uncertainties: CONSTR stops near %.6g however large lambda "
                    "grows; with scale_sigma %.4g they would be",
                    outcome.bestConstr, scale);
      break;
    }
    case DualEnd::kNoProgress:
      std::snprintf(text, sizeof text, "no further progress: %s", outcome.why.c_str());
      iterationStopped_ = true;
      break;
    case DualEnd::kCycleLimit:
      std::snprintf(text, sizeof text,
                    "the cycle limit (max_cycles %d) ended the run at CONSTR %.6g; a larger max_cycles continues it",
                    in_.settings->maxCycles_, constr_);
      break;
    case DualEnd::kInterrupted:
      std::snprintf(text, sizeof text, "stopped on request at CONSTR %.6g", constr_);
      break;
  }
  endReason_ = text;
  PrintMessage("The run ended: %s.\n", text);
  PrintMessage("Dual Newton: %d lambda values, %d Newton steps, %d conjugate-gradient steps, %ld forward and %ld "
               "backward transforms.\n",
               outcome.lambdaValues, outcome.newtonSteps, outcome.cgSteps, forward, backward);
}
