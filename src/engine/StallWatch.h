// Tells when an iteration can no longer bring CONSTR to 1, from the smallest
// CONSTR reached so far:
// - L-BFGS: against lambda, CONSTR falls ever more slowly on data that no
//   positive density fits; CONSTR = floor + A lambda^-k through the ends of
//   two successive stretches (each at least a factor 1.5 in lambda) gives the
//   floor, and a floor above 1.1 with CONSTR already within twice of it, twice
//   in a row, means a stall;
// - ZSPA, whose lambda is held back by its halvings: at the rate over the
//   last stretch of cycles, reaching 1 would take more than a horizon.
// Only once CONSTR has fallen well below its start: at small lambda it is
// flat on any data.
#pragma once

#include <array>
#include <cstddef>

struct StallRule {
  bool againstLambda;  // the floor against ln lambda; else the rate per cycle
  int minCycles;       // each stretch is at least this many cycles long
  double minGrowth;    // and lambda grew by at least this factor over it (1: any)
  double limit;        // L-BFGS: the floor above which it stalls; ZSPA: the horizon in cycles
  double tolerance;    // CONSTR within this of 1 is never a stall
  int stride;          // cycles between kept samples (the latest is always compared)
  int confirmations;   // times in a row the test must hold
};

// L-BFGS: CONSTR heads for a floor above 1.1.
constexpr StallRule kLbfgsStallRule{true, 50, 1.5, 1.1, 0.01, 1, 2};
// ZSPA: at the rate seen, more than 50,000 further cycles.
constexpr StallRule kZspaStallRule{false, 1000, 1.0, 50000.0, 1e-5, 100, 1};

class StallWatch {
public:
  // startConstr: CONSTR of the starting density.
  StallWatch(const StallRule& rule, double startConstr) : rule_(rule), start_(startConstr) {}

  // Records where the iteration stands; true when it has stalled.
  bool Record(int cycle, double lambda, double constr);

  double BestConstr() const { return best_; }
  // Where the stretch over which the rate was measured began.
  int FromCycle() const { return fromCycle_; }
  double FromLambda() const { return fromLambda_; }

private:
  struct Sample {
    int cycle;
    double lambda;
    double best;  // smallest CONSTR up to and including this sample
  };
  // Whether the fall of CONSTR up to `now` is too slow to reach 1.
  bool TooSlow(const Sample& now);
  // The latest kept sample, from `back` samples back on, a whole stretch
  // before `later`; null when there is none.
  const Sample* StretchBefore(const Sample& later, size_t& back) const;
  bool FloorAboveLimit(const Sample& now);
  bool RateTooSlow(const Sample& now);
  void Keep(const Sample& now);

  // The latest samples in a ring, so that recording never allocates; older
  // ones than it holds are not needed to judge the recent rate.
  static constexpr size_t kKept = 64;
  StallRule rule_;
  double start_;
  std::array<Sample, kKept> samples_{};
  size_t kept_ = 0;  // samples recorded in all; the newest is at (kept_ - 1) % kKept
  double best_ = 0.0;
  int slowInARow_ = 0;
  int fromCycle_ = 0;
  double fromLambda_ = 0.0;
};

// The uncertainty scale (keyword scale_sigma) at which data read with the
// scale `scio` (SCIO = 1 / scale_sigma^2) would give CONSTR = 1 where they
// give `constr` now.
double FittingScaleSigma(float scio, double constr);

// Prints that the data are not fitted at their uncertainties where the
// iteration could go no further, with the scale_sigma that would fit
// `constr`. Returns that scale.
double ReportNotFitted(float scio, double constr);

// Prints why the iteration stops: the data cannot be fitted; the smallest
// CONSTR reached and the scale_sigma at which it would be 1. Returns that scale.
double ReportUnfittableData(const StallWatch& watch, int cycle, double lambda, float scio);
