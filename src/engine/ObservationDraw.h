// Observations drawn from their stated uncertainties: the data sets of the
// members of an uncertainty estimate. The draws come from a portable
// generator, so that a member gives the same data on every machine and in
// every order in which the members run.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/ReflectionSet.h"

// Standard normal numbers from a seed and a member index (Box-Muller on
// std::mt19937_64, whose output the standard fixes).
class GaussianStream {
public:
  GaussianStream(std::uint64_t seed, int member);
  double Next();

private:
  std::mt19937_64 engine_;
  double spare_ = 0.0;
  bool hasSpare_ = false;
};

class ObservationDraw {
public:
  // Keeps the observations of `reflections` as they are now.
  explicit ObservationDraw(const ReflectionSet& reflections);

  // Replaces the observations with a draw: a centric value F + sigma e, an
  // acentric (A, B) scaled to the modulus |F| + sigma e (the phase kept), a
  // group's value G + sigma e; sigma = 1/q. Forbidden and unobserved
  // reflections have no observation to draw.
  void Draw(std::uint64_t seed, int member, bool centric, ReflectionSet& reflections) const;
  // Puts the kept observations back.
  void Restore(ReflectionSet& reflections) const;

private:
  std::vector<double> obsA_, obsB_, groupValues_;
};
