// The interpolation error of a critical point's density and Laplacian, from
// the same interpolant built on every other grid point (a grid twice as
// coarse; the rms over its eight parities): the cubic spline's error falls
// as h^4 for values and as h^2 for second derivatives, so the error at
// spacing h is about |f(h) - f(2h)| / (2^p - 1). A grid with an odd number of points along an
// axis, or fewer than twice the smallest grid, gives no estimate.
#pragma once

#include "analysis/ChannelAnalysis.h"

// Fills the grid errors of the channel's bond critical points from its grid
// (values as stored, which is how the points' values are signed).
void EstimateGridErrors(const DensityGrid& grid, ChannelAnalysis& channel);
