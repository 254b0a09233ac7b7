// When ZSPA should hand a run over to L-BFGS: ZSPA's cycles are cheap and
// reach the solution first on most data, but on some (intensities, heavy
// atoms among light ones) CONSTR falls by a fixed small fraction per cycle
// for thousands of cycles, where L-BFGS gets there in hundreds of its
// dearer iterations. At the rate of fall of ln CONSTR over the last window
// of cycles, reaching CONSTR = 1 must not take the run past a budget of
// cycles.
#pragma once

#include <array>
#include <cstddef>

struct HandoverRule {
  int window;     // cycles over which the rate of fall is measured
  int budget;     // the cycle by which ZSPA must project to reach CONSTR = 1
  double target;  // CONSTR counted as reached
};

// The default run's rule.
constexpr HandoverRule kZspaHandoverRule{50, 600, 1.0};

class HandoverWatch {
public:
  // maxCycles: the run's cycle limit; ZSPA must also project to reach the
  // target within it.
  HandoverWatch(const HandoverRule& rule, int maxCycles);

  // Records an accepted cycle; true when ZSPA should hand over now.
  bool Record(int cycle, double constr);

  // Where the rate was last measured, for the message.
  double ProjectedCycle() const { return projected_; }

private:
  HandoverRule rule_;
  int budget_;
  // ln CONSTR of the latest cycles in a ring: a window and one.
  static constexpr size_t kKept = 512;
  std::array<double, kKept> logConstr_{};
  std::array<int, kKept> cycles_{};
  size_t kept_ = 0;
  double projected_ = 0.0;
};
