// Values of the condition-file keyword weight_refit (MEMSettings::weightRefit_):
// whether an L-BFGS run fits the automatic weights again from the entropy
// gradient at each restart of the minimiser, or keeps the fit to the data.
#pragma once

#include "settings/LambdaControlMode.h"

enum WeightRefitMode : int {
  kWeightRefitByControl = -1,  // not given: the lambda control decides (standard: at restarts, fast: never)
  kWeightRefitNever = 0,       // the fit to the data at preparation holds for the whole run
  kWeightRefitAtRestarts = 1,  // refitted at every restart of the minimiser
};

// Whether L-BFGS refits the automatic weights at its restarts under these settings.
inline bool RefitsWeightsAtRestarts(int weightRefit, int lambdaControl) {
  if (weightRefit == kWeightRefitByControl)
    return lambdaControl == kLambdaControlStandard;  // as that control always did
  return weightRefit == kWeightRefitAtRestarts;
}
