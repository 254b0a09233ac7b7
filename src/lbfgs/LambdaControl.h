// How the L-BFGS driver moves lambda between calls of the minimiser.
//
// The standard control multiplies lambda by at most 1.4 per call. The fast
// control remembers where each call ended, (lambda, CONSTR), and predicts the
// lambda that gives CONSTR = 1 from a straight line through the latest two
// points in (log lambda, log CONSTR), kept inside the bracket of points seen
// on both sides of 1 and limited to a fixed factor per call. While CONSTR is
// still far from 1 it also lets each call end at a looser gradient test, and
// at a restart for the normalisation it moves mu all the way to the mean
// entropy gradient instead of half-way. A small move of lambda is made
// within the minimiser call, which keeps its correction pairs, and the
// minimiser keeps more pairs than the standard six. Both controls end a run
// at the same convergence test.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "settings/LambdaControlMode.h"
#include "settings/MEMSettings.h"

// Where a minimiser call ended: its lambda and CONSTR.
struct LambdaSample {
  double lambda;
  double constr;
};

// Limits of one prediction.
struct LambdaPredictionLimits {
  double maxFactor = 8.0;        // lambda changes by at most this factor per call
  double firstSlope = -1.0;      // d ln CONSTR / d ln lambda assumed before two points exist
  double steepestSlope = -4.0;   // steeper fitted slopes are not trusted
  double flattestSlope = -0.25;  // nor flatter ones (a flat line jumps far)
  double bracketMargin = 0.1;    // keep this fraction of a bracket's width (in ln lambda) from its ends
  size_t bracketMemory = 4;      // only the latest points form the bracket: older ones are less exact
};

// The lambda that should give CONSTR = 1, predicted from the samples in the
// order they were taken (the last one is the current point). Samples with a
// CONSTR that is not a positive finite number are ignored; with no usable
// sample the last lambda is returned unchanged (1 for no sample at all).
double PredictLambda(const std::vector<LambdaSample>& samples, const LambdaPredictionLimits& limits = {});

class LambdaControl {
public:
  LambdaControl(int mode, double jsC);

  // q = 1/lambda for the next call, after a call that ended at (an
  // approximate) minimum for q with the given CONSTR. A CONSTR that is not a
  // positive finite number gets the standard update in both modes.
  double NextInverseLambda(double q, double constr);

  // Factor (>= 1) on the gradient level at which a call ends and lambda is
  // moved: 1 for the standard control; larger for the fast control while
  // CONSTR is far from 1.
  double RestartLooseness(double constr) const;

  // Fraction of the way by which mu moves to the mean entropy gradient at a
  // restart: half-way for the standard control, all the way for the fast one.
  double MuStep() const { return mode_ == kLambdaControlFast ? muStep : 0.5; }

  // Whether lambda moves within a minimiser call, keeping its correction
  // pairs (the fast control), instead of between calls.
  bool KeepsPairs() const { return mode_ == kLambdaControlFast && keepPairs; }

  // Whether correction pairs taken before lambda changed by this ratio still
  // serve after it.
  bool PairsStayValid(double ratio) const { return std::fabs(std::log(ratio)) <= keepPairsWithin; }

  // Correction pairs the minimiser keeps for `variables` unknowns: 6 for the
  // standard control; for the fast one historySize, fewer when the pairs
  // would take more than pairMemory bytes (never fewer than 6).
  int HistorySize(std::int64_t variables) const;

  int mode() const { return mode_; }
  const std::vector<LambdaSample>& samples() const { return samples_; }

  // Tuning of the fast control (the benchmark varies them).
  LambdaPredictionLimits limits;
  // A call ends at a gradient level |ln CONSTR| / farFromTarget times the
  // standard one, between 1 and looseFactor times.
  double farFromTarget = 0.03;
  double looseFactor = 10.0;
  double muStep = 1.0;
  bool keepPairs = true;
  double keepPairsWithin = 0.3;  // in ln lambda
  int historySize = 80;
  double pairMemory = 1024.0 * 1024.0 * 1024.0;

private:
  int mode_;
  double jsC_;
  std::vector<LambdaSample> samples_;
};

// Correction pairs the minimiser will keep for `variables` unknowns under
// these settings; 0 when the analysis does not run L-BFGS.
int CorrectionPairsFor(const MEMSettings& settings, std::int64_t variables);
