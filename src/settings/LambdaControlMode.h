// Values of the condition-file keyword lambda_control (MEMSettings::lambdaControl_):
// how the L-BFGS driver moves lambda between calls of the minimiser.
#pragma once

enum LambdaControlMode : int {
  kLambdaControlStandard = 0,  // lambda grows by at most 1.4 per call
  kLambdaControlFast = 1,      // lambda predicted from the calls seen so far
};
