#include "analysis/BondCriticalPoints.h"

#include <cmath>

#include "analysis/SymmetricEigen.h"

namespace {

constexpr int kMaxNewtonSteps = 60;
// Steps are cut to this length (angstrom) so that a far guess cannot jump
// into another region of the cell.
constexpr double kLargestStep = 0.2;
// Converged when a step is shorter than this (angstrom).
constexpr double kConvergedStep = 1e-6;
// Curvatures smaller than this fraction of the largest one count as zero.
constexpr double kFlatCurvature = 1e-6;
// Sample points along a segment for the starting guess.
constexpr int kSegmentSamples = 24;

double Length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

bool NewtonCriticalPoint(const TricubicSpline& spline, const double start[3], double reach, CriticalPoint& point) {
  const CellGeometry& geometry = spline.Geometry();
  double origin[3], r[3];
  FractionalToCartesian(geometry, start, origin);
  for (int k = 0; k < 3; ++k) r[k] = origin[k];
  for (int iteration = 0; iteration < kMaxNewtonSteps; ++iteration) {
    double f[3];
    CartesianToFractional(geometry, r, f);
    const SplinePoint p = spline.Evaluate(f);
    double values[3], vectors[3][3];
    SymmetricEigen(p.hessian, values, vectors);
    const double scale = std::fmax(std::fabs(values[0]), std::fabs(values[2]));
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    // Newton step in the eigenbasis; a flat direction takes no step.
    double step[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      if (std::fabs(values[k]) < kFlatCurvature * scale) continue;
      const double along =
          -(vectors[k][0] * p.gradient[0] + vectors[k][1] * p.gradient[1] + vectors[k][2] * p.gradient[2]) /
          values[k];
      for (int m = 0; m < 3; ++m) step[m] += along * vectors[k][m];
    }
    const double length = Length(step);
    if (length > kLargestStep)
      for (double& s : step) s *= kLargestStep / length;
    for (int k = 0; k < 3; ++k) r[k] += step[k];
    const double moved[3] = {r[0] - origin[0], r[1] - origin[1], r[2] - origin[2]};
    if (Length(moved) > reach) return false;
    if (length < kConvergedStep) {
      CartesianToFractional(geometry, r, f);
      const SplinePoint at = spline.Evaluate(f);
      double curvatures[3], axes[3][3];
      SymmetricEigen(at.hessian, curvatures, axes);
      for (int k = 0; k < 3; ++k) {
        point.fract[k] = f[k] - std::floor(f[k]);
        point.curvatures[k] = curvatures[k];
      }
      point.density = at.value;
      point.laplacian = curvatures[0] + curvatures[1] + curvatures[2];
      return true;
    }
  }
  return false;
}

bool IsBondCriticalPoint(const CriticalPoint& point) {
  const double scale = std::fmax(std::fabs(point.curvatures[0]), std::fabs(point.curvatures[2]));
  const double flat = kFlatCurvature * scale;
  return point.curvatures[0] < -flat && point.curvatures[1] < -flat && point.curvatures[2] > flat;
}

bool SearchBondCriticalPoint(const TricubicSpline& spline, const double from[3], const double to[3],
                             CriticalPoint& point) {
  double start[3] = {0, 0, 0}, lowest = 0.0;
  for (int s = 1; s < kSegmentSamples; ++s) {
    const double t = static_cast<double>(s) / kSegmentSamples;
    double f[3];
    for (int k = 0; k < 3; ++k) f[k] = from[k] + t * (to[k] - from[k]);
    const double value = spline.Value(f);
    if (s == 1 || value < lowest) {
      lowest = value;
      for (int k = 0; k < 3; ++k) start[k] = f[k];
    }
  }
  const double delta[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const double distance = CartesianLength(spline.Geometry(), delta);
  double middle[3];
  for (int k = 0; k < 3; ++k) middle[k] = 0.5 * (from[k] + to[k]);
  if (!NewtonCriticalPoint(spline, start, distance, point) || !IsBondCriticalPoint(point)) return false;
  // The point found must lie between the two maxima.
  double offset[3];
  return MinimalImage(spline.Geometry(), middle, point.fract, offset) <= 0.5 * distance;
}
