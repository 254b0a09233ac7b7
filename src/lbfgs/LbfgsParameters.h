// Settings of the limited-memory BFGS minimiser, its status codes and the
// check of a parameter record before a run.
#pragma once

// Results of LbfgsMinimize and of the line search. Positive and zero codes
// end a run normally; negative codes are failures or requests of the caller.
enum LbfgsStatus : int {
  kLbfgsStalled = 2,      // the progress callback stopped a fit that no longer approaches its target
  kLbfgsStop = 1,         // the progress callback asked to stop (converged)
  kLbfgsGradientMet = 0,  // |g| / max(|x|, 1) <= gradientTolerance
  kLbfgsRestart = -1,     // the progress callback asked for a restart
  // Progress request, never returned: the caller changed the objective at the
  // current point; the minimiser evaluates it again there and goes on with its
  // correction pairs.
  kLbfgsObjectiveChanged = -2,
  kLbfgsNotDescent = -994,  // the search direction does not point downhill
  kLbfgsNonPositiveStep = -995,
  kLbfgsIterationLimit = -997,  // cycle limit of the caller or maxIterations
  kLbfgsLineSearchLimit = -998,
  kLbfgsStepAboveMax = -999,
  kLbfgsStepBelowMin = -1000,
  kLbfgsInvalidL1End = -1004,
  kLbfgsInvalidL1Start = -1005,
  kLbfgsInvalidL1Weight = -1006,
  kLbfgsInvalidMaxLineSearch = -1007,
  kLbfgsInvalidStepTolerance = -1008,
  kLbfgsInvalidCurvatureTolerance = -1009,
  kLbfgsInvalidCurvatureFactor = -1010,
  kLbfgsInvalidDecreaseFactor = -1011,
  kLbfgsInvalidMaxStep = -1012,
  kLbfgsInvalidMinStep = -1013,
  kLbfgsInvalidLineSearch = -1014,
  kLbfgsInvalidDecreaseTolerance = -1015,
  kLbfgsInvalidPastDistance = -1016,
  kLbfgsInvalidGradientTolerance = -1017,
  kLbfgsInvalidVectors = -1018,      // x and g differ in segmentation, are empty, or no evaluate
  kLbfgsInvalidHistorySize = -1019,  // historySize < 1
  kLbfgsInvalidN = -1020,
  kLbfgsOutOfMemory = -1022,
};

// Line-search selectors. Only the backtracking variants are built.
enum LbfgsLineSearch : int {
  kLineSearchMoreThuente = 0,  // rejected by the validation
  kLineSearchArmijo = 1,
  kLineSearchWolfe = 2,
  kLineSearchStrongWolfe = 3,
};

struct LbfgsParameters {
  int historySize = 6;  // stored correction pairs m
  double gradientTolerance = 1e-5;
  int pastDistance = 0;  // 0 disables the relative-decrease test
  double decreaseTolerance = 1e-5;
  int maxIterations = 0;  // 0 = no limit
  int lineSearch = kLineSearchMoreThuente;
  int maxLineSearch = 40;
  double minStep = 1e-20;
  double maxStep = 1e20;
  double decreaseFactor = 1e-4;     // sufficient-decrease coefficient
  double curvatureFactor = 0.9;     // Wolfe curvature coefficient
  double curvatureTolerance = 0.9;  // Moré-Thuente only
  double stepTolerance = 1e-16;     // Moré-Thuente only
  double l1Weight = 0.0;            // orthant-wise coefficient; only 0 is run
  int l1Start = 0;
  int l1End = -1;  // -1 = n
};

// kLbfgsGradientMet (0) when the record can be run on a problem of nominal
// size n, otherwise the code of the first offending field in the order of
// the codes (-1020 first). NaN values are rejected like out-of-range ones.
// The Moré-Thuente search and the orthant-wise variant (l1Weight > 0) are
// not available and give kLbfgsInvalidLineSearch.
int ValidateLbfgsParameters(int n, const LbfgsParameters& parameters);

// How a minimiser call ended, in words for the console (no status codes).
const char* LbfgsCallEnd(int status);
