// Tells when an iteration can no longer bring CONSTR to 1. The smallest CONSTR
// reached is followed against lambda (L-BFGS: CONSTR falls as a power of
// lambda on data that can be fitted) or against the cycles (ZSPA, whose
// lambda is held back by its halvings); when the recent rate of fall would
// need more than a horizon to reach 1, the data are taken as
// beyond any positive density at their standard uncertainties. Only once
// CONSTR has fallen well below its start: at small lambda it is flat too.
#pragma once

#include <array>
#include <cstddef>

struct StallRule {
  bool againstLambda;  // rate per ln lambda of ln CONSTR; else per cycle of CONSTR
  int minCycles;       // the rate is measured over at least this many cycles
  double minGrowth;    // and over at least this growth of lambda (1: any)
  double horizon;      // stalled when reaching 1 at that rate needs more than this (ln lambda, or cycles)
  double tolerance;    // CONSTR within this of 1 is never a stall
  int stride;          // cycles between kept samples (the latest is always compared)
};

// L-BFGS: at the rate seen, lambda would have to grow more than 10^4-fold.
constexpr StallRule kLbfgsStallRule{true, 100, 3.0, 9.21, 0.01, 1};
// ZSPA: at the rate seen, more than 50,000 further cycles.
constexpr StallRule kZspaStallRule{false, 1000, 1.0, 50000.0, 1e-5, 100};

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
  // Whether the rate from the latest kept sample far enough back is too slow.
  bool TooSlow(const Sample& now);
  void Keep(const Sample& now);

  // The latest samples in a ring, so that recording never allocates; older
  // ones than it holds are not needed to judge the recent rate.
  static constexpr size_t kKept = 64;
  StallRule rule_;
  double start_;
  std::array<Sample, kKept> samples_{};
  size_t kept_ = 0;  // samples recorded in all; the newest is at (kept_ - 1) % kKept
  double best_ = 0.0;
  int fromCycle_ = 0;
  double fromLambda_ = 0.0;
};

// Prints why the iteration stops: the data cannot be fitted; the smallest
// CONSTR reached and the uncertainty scale (keyword scale_sigma, from the
// current one) at which that CONSTR would be 1. Returns that scale.
double ReportUnfittableData(const StallWatch& watch, int cycle, double lambda, double scaleSigma);
