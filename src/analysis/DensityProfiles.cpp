/*
 * Turns a line or the three points of a plane into sample points that carry both fractional
 * coordinates (for the interpolant) and in-plane distances in angstrom (for the plot axes). A line
 * is stepped evenly in fractional coordinates, which is also even in Cartesian space, so u is t
 * times its Cartesian length. A section works in Cartesian space: it builds an orthonormal pair u,
 * v from the three points, lays square pixels over a rectangle holding them, and maps each pixel
 * back to fractional coordinates.
 */
#include "analysis/DensityProfiles.h"

#include <algorithm>
#include <cmath>

namespace {

// Three points closer to a line than this (angstrom) span no plane.
constexpr double kFlatSection = 1e-3;

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

std::vector<ProfilePoint> LinePoints(const CellGeometry& geometry, const AnalysisLine& line) {
  std::vector<ProfilePoint> points;
  const double delta[3] = {line.to[0] - line.from[0], line.to[1] - line.from[1], line.to[2] - line.from[2]};
  const double length = CartesianLength(geometry, delta);
  // At least two points, since count - 1 is the number of steps: 5 points give t = 0, 0.25, 0.5,
  // 0.75, 1.
  const int count = std::max(line.points, 2);
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / (count - 1);
    ProfilePoint p;
    for (int k = 0; k < 3; ++k) p.fract[k] = line.from[k] + t * delta[k];
    p.u = t * length;
    p.v = 0.0;
    points.push_back(p);
  }
  return points;
}

bool SectionPoints(const CellGeometry& geometry, const AnalysisSection& section, std::vector<ProfilePoint>& points,
                   int counts[2], std::string& problem) {
  double o[3], a[3], c[3];
  FractionalToCartesian(geometry, section.origin, o);
  FractionalToCartesian(geometry, section.along, a);
  FractionalToCartesian(geometry, section.across, c);
  double u[3], w[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = a[k] - o[k];
    w[k] = c[k] - o[k];
  }
  const double length = std::sqrt(Dot(u, u));
  // Written negated so that a NaN length is refused too.
  if (!(length > kFlatSection)) {
    problem = "its first two points coincide";
    return false;
  }
  for (double& x : u) x /= length;
  const double projection = Dot(w, u);
  double v[3];
  // Removing w's part along u leaves the in-plane direction perpendicular to u, on the side of
  // `across`.
  for (int k = 0; k < 3; ++k) v[k] = w[k] - projection * u[k];
  const double height = std::sqrt(Dot(v, v));
  if (!(height > kFlatSection)) {
    problem = "its three points lie on one line";
    return false;
  }
  for (double& x : v) x /= height;
  // u spans both the origin-to-along segment and the projection of `across`: length 4 and
  // projection -1 give u from -1 to 4.
  const double uLow = std::min(0.0, projection), uHigh = std::max(length, projection);
  const double longer = std::max(uHigh - uLow, height);
  const double spacing = longer / (std::max(section.points, 2) - 1);
  // The longer side gets section.points pixels: width 5, height 2 and 11 points give spacing 0.5,
  // so counts are 11 and 5.
  counts[0] = static_cast<int>(std::lround((uHigh - uLow) / spacing)) + 1;
  counts[1] = static_cast<int>(std::lround(height / spacing)) + 1;
  points.clear();
  points.reserve(static_cast<size_t>(counts[0]) * counts[1]);
  for (int j = 0; j < counts[1]; ++j)
    for (int i = 0; i < counts[0]; ++i) {
      ProfilePoint p;
      p.u = uLow + i * spacing;
      p.v = j * spacing;
      double r[3];
      for (int k = 0; k < 3; ++k) r[k] = o[k] + p.u * u[k] + p.v * v[k];
      CartesianToFractional(geometry, r, p.fract);
      points.push_back(p);
    }
  return true;
}
