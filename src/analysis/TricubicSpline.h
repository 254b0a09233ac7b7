// A smooth periodic interpolant of a grid density: the tricubic B-spline
// that passes through every grid value (coefficients by the recursive
// prefilter of M. Unser, IEEE Signal Processing Magazine 16(6), 22-38
// (1999), with periodic ends). It is twice continuously differentiable, so
// Newton steps can use its Hessian.
#pragma once

#include <vector>

#include "analysis/DensityGrid.h"

struct SplinePoint {
  double value = 0.0;
  double gradient[3] = {0, 0, 0};  // per angstrom, Cartesian
  double hessian[3][3] = {};       // per square angstrom, Cartesian
};

class TricubicSpline {
public:
  // Builds the coefficients (one float per voxel) from the grid's values.
  explicit TricubicSpline(const DensityGrid& grid);

  // The interpolated value at a fractional point (any, taken periodically).
  double Value(const double fract[3]) const;
  // Value, gradient and Hessian at a fractional point.
  SplinePoint Evaluate(const double fract[3]) const;

  const CellGeometry& Geometry() const { return geometry_; }

private:
  template <bool kDerivatives>
  void Sum(const double fract[3], double& value, double g[3], double h[6]) const;

  int n_[3];
  CellGeometry geometry_;
  std::vector<float> coefficients_;
};
