// Numbers as a table prints them: a fractional coordinate in [0, 1) that
// does not round to 1.000000, and no "-0.0000" for a value that rounds to
// zero.
#pragma once

#include <cmath>

// x reduced to [0, 1); a value that would print as 1 at `decimals` digits
// prints as 0, its lattice image.
inline double CleanFraction(double x, int decimals = 6) {
  double r = x - std::floor(x);
  if (r >= 1.0 - 0.5 * std::pow(10.0, -decimals)) r = 0.0;
  return r;
}

// 0 for a value that rounds to zero at `decimals` digits (which printf
// would show with a minus sign when it is negative).
inline double CleanZero(double x, int decimals) { return std::fabs(x) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : x; }
