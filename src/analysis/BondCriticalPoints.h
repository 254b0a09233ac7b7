// Bond critical points: the saddle points of the density (one positive and
// two negative curvatures, a (3,-1) point) between neighbouring maxima,
// found by Newton steps on the tricubic interpolant.
#pragma once

#include <vector>

#include "analysis/TricubicSpline.h"

struct CriticalPoint {
  double fract[3] = {0, 0, 0};
  double density = 0.0;
  double laplacian = 0.0;
  double curvatures[3] = {0, 0, 0};  // ascending: two negative, then the positive one
};

// Newton search for a critical point from a fractional start. False when
// it does not converge within the iteration limit or moves farther than
// `reach` angstrom from the start.
bool NewtonCriticalPoint(const TricubicSpline& spline, const double start[3], double reach, CriticalPoint& point);

// Whether the point has curvatures of signs (-, -, +).
bool IsBondCriticalPoint(const CriticalPoint& point);

// The search between two maxima (fractional; `to` may lie in another cell):
// starts at the lowest interpolated value along the segment and accepts a
// (3,-1) point within half the segment's length of its middle.
bool SearchBondCriticalPoint(const TricubicSpline& spline, const double from[3], const double to[3],
                             CriticalPoint& point);
