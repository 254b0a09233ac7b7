// The interpolant and the bond critical points: the spline passes through
// the grid values and its derivatives match its own values; the (3,-1)
// point of two unequal Gaussians lies on the axis where the analytic
// density has its minimum, with the analytic curvatures.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/BondCriticalPoints.h"
#include "analysis/GridError.h"
#include "analysis/SymmetricEigen.h"
#include "analysis/TricubicSpline.h"

namespace {

// Two spherical Gaussians on the line through the cell (an oblique cell,
// so that the Cartesian conversions are exercised).
struct Pair {
  double a1 = 40.0, s1 = 0.35;  // height (e/A^3) and width (A) of the first
  double a2 = 15.0, s2 = 0.5;
  double centre1[3] = {0.30, 0.40, 0.45};
  double centre2[3] = {0.52, 0.55, 0.58};
};

const double kCell[6] = {8.0, 9.0, 10.0, 95.0, 100.0, 105.0};

double PairDensity(const CellGeometry& g, const Pair& p, const double f[3]) {
  double delta[3];
  const double d1 = MinimalImage(g, p.centre1, f, delta), d2 = MinimalImage(g, p.centre2, f, delta);
  return p.a1 * std::exp(-d1 * d1 / (2 * p.s1 * p.s1)) + p.a2 * std::exp(-d2 * d2 / (2 * p.s2 * p.s2));
}

DensityGrid PairGrid(const Pair& p, int n) {
  DensityGrid grid;
  MakeCellGeometry(kCell, grid.geometry);
  for (int& k : grid.n) k = n;
  grid.values.resize(grid.Count());
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const double f[3] = {static_cast<double>(x) / n, static_cast<double>(y) / n, static_cast<double>(z) / n};
        grid.values[grid.Index(x, y, z)] = static_cast<float>(PairDensity(grid.geometry, p, f));
      }
  return grid;
}

// Along the axis (t from 0 at the first atom to d at the second) the
// derivative of the pair density; its root between them by bisection.
double AxisMinimum(const Pair& p, double d) {
  auto slope = [&](double t) {
    return -p.a1 * t / (p.s1 * p.s1) * std::exp(-t * t / (2 * p.s1 * p.s1)) +
           p.a2 * (d - t) / (p.s2 * p.s2) * std::exp(-(d - t) * (d - t) / (2 * p.s2 * p.s2));
  };
  double low = 0.5 * p.s1, high = d - 0.5 * p.s2;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (low + high);
    (slope(mid) < 0.0 ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

TEST(TricubicSpline, PassesThroughTheGridValuesAndDifferentiatesItself) {
  const Pair pair;
  const DensityGrid grid = PairGrid(pair, 40);
  const TricubicSpline spline(grid);
  const int points[3][3] = {{0, 0, 0}, {12, 16, 18}, {39, 7, 23}};
  for (const auto& xyz : points) {
    const double f[3] = {xyz[0] / 40.0, xyz[1] / 40.0, xyz[2] / 40.0};
    EXPECT_NEAR(spline.Value(f), grid.values[grid.Index(xyz[0], xyz[1], xyz[2])], 1e-4);
  }
  // Gradient and Hessian against central differences of the spline itself.
  const double f[3] = {0.4123, 0.4871, 0.5234};
  const SplinePoint at = spline.Evaluate(f);
  EXPECT_NEAR(at.value, spline.Value(f), 1e-9);
  const double h = 1e-4;  // angstrom
  for (int i = 0; i < 3; ++i) {
    double r[3], plus[3], minus[3];
    FractionalToCartesian(grid.geometry, f, r);
    r[i] += h;
    CartesianToFractional(grid.geometry, r, plus);
    r[i] -= 2 * h;
    CartesianToFractional(grid.geometry, r, minus);
    EXPECT_NEAR(at.gradient[i], (spline.Value(plus) - spline.Value(minus)) / (2 * h),
                1e-3 * (1 + std::fabs(at.gradient[i])));
    const SplinePoint up = spline.Evaluate(plus), down = spline.Evaluate(minus);
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(at.hessian[j][i], (up.gradient[j] - down.gradient[j]) / (2 * h),
                  2e-3 * (1 + std::fabs(at.hessian[j][i])));
  }
}

TEST(SymmetricEigen, RecoversAKnownDecomposition) {
  // R diag(-3, 1, 5) R^T with a rotation R about (1, 1, 1).
  const double c = std::cos(0.7), s = std::sin(0.7), k = 1.0 / 3.0;
  const double r[3][3] = {{c + (1 - c) * k, (1 - c) * k - s / std::sqrt(3.0), (1 - c) * k + s / std::sqrt(3.0)},
                          {(1 - c) * k + s / std::sqrt(3.0), c + (1 - c) * k, (1 - c) * k - s / std::sqrt(3.0)},
                          {(1 - c) * k - s / std::sqrt(3.0), (1 - c) * k + s / std::sqrt(3.0), c + (1 - c) * k}};
  const double d[3] = {5.0, -3.0, 1.0};
  double m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      m[i][j] = r[i][0] * d[0] * r[j][0] + r[i][1] * d[1] * r[j][1] + r[i][2] * d[2] * r[j][2];
  double values[3], vectors[3][3];
  SymmetricEigen(m, values, vectors);
  EXPECT_NEAR(values[0], -3.0, 1e-12);
  EXPECT_NEAR(values[1], 1.0, 1e-12);
  EXPECT_NEAR(values[2], 5.0, 1e-12);
  for (int k2 = 0; k2 < 3; ++k2)
    for (int i = 0; i < 3; ++i) {
      double mv = 0.0;
      for (int j = 0; j < 3; ++j) mv += m[i][j] * vectors[k2][j];
      EXPECT_NEAR(mv, values[k2] * vectors[k2][i], 1e-12);
    }
}

TEST(BondCriticalPoint, GaussianPairSaddleLiesOnTheAxisAtTheAnalyticPosition) {
  const Pair pair;
  const DensityGrid grid = PairGrid(pair, 90);  // about 0.1 A spacing
  const TricubicSpline spline(grid);
  CriticalPoint point;
  ASSERT_TRUE(SearchBondCriticalPoint(spline, pair.centre1, pair.centre2, point));
  EXPECT_TRUE(IsBondCriticalPoint(point));

  double axis[3];
  const double d = MinimalImage(grid.geometry, pair.centre1, pair.centre2, axis);
  const double t = AxisMinimum(pair, d);
  double expected[3], r1[3];
  FractionalToCartesian(grid.geometry, pair.centre1, r1);
  for (int k = 0; k < 3; ++k) expected[k] = r1[k] + axis[k] * t / d;
  double found[3];
  FractionalToCartesian(grid.geometry, point.fract, found);
  const double miss = std::sqrt((found[0] - expected[0]) * (found[0] - expected[0]) +
                                (found[1] - expected[1]) * (found[1] - expected[1]) +
                                (found[2] - expected[2]) * (found[2] - expected[2]));
  EXPECT_LT(miss, 0.01);

  // Analytic density and curvatures at the saddle.
  const double e1 = pair.a1 * std::exp(-t * t / (2 * pair.s1 * pair.s1));
  const double e2 = pair.a2 * std::exp(-(d - t) * (d - t) / (2 * pair.s2 * pair.s2));
  const double across = -e1 / (pair.s1 * pair.s1) - e2 / (pair.s2 * pair.s2);
  const double along = e1 * (t * t / (pair.s1 * pair.s1) - 1) / (pair.s1 * pair.s1) +
                       e2 * ((d - t) * (d - t) / (pair.s2 * pair.s2) - 1) / (pair.s2 * pair.s2);
  EXPECT_NEAR(point.density, e1 + e2, 0.01 * (e1 + e2));
  EXPECT_NEAR(point.curvatures[0], across, 0.03 * std::fabs(across));
  EXPECT_NEAR(point.curvatures[1], across, 0.03 * std::fabs(across));
  EXPECT_NEAR(point.curvatures[2], along, 0.03 * std::fabs(along));
  EXPECT_NEAR(point.laplacian, 2 * across + along, 0.03 * (2 * std::fabs(across) + std::fabs(along)));
}

// The Laplacian the interpolant gives at the saddle and the analytic one.
struct SaddleLaplacian {
  double interpolated, exact, estimatedError;
};

SaddleLaplacian LaplacianOnGrid(const Pair& pair, int n) {
  const DensityGrid grid = PairGrid(pair, n);
  const TricubicSpline spline(grid);
  ChannelAnalysis channel;
  channel.bonds.emplace_back();
  EXPECT_TRUE(SearchBondCriticalPoint(spline, pair.centre1, pair.centre2, channel.bonds[0].point));
  EstimateGridErrors(grid, channel);
  double axis[3];
  const double d = MinimalImage(grid.geometry, pair.centre1, pair.centre2, axis);
  const double t = AxisMinimum(pair, d);
  const double e1 = pair.a1 * std::exp(-t * t / (2 * pair.s1 * pair.s1));
  const double e2 = pair.a2 * std::exp(-(d - t) * (d - t) / (2 * pair.s2 * pair.s2));
  const double across = -e1 / (pair.s1 * pair.s1) - e2 / (pair.s2 * pair.s2);
  const double along = e1 * (t * t / (pair.s1 * pair.s1) - 1) / (pair.s1 * pair.s1) +
                       e2 * ((d - t) * (d - t) / (pair.s2 * pair.s2) - 1) / (pair.s2 * pair.s2);
  return {channel.bonds[0].point.laplacian, 2 * across + along, channel.bonds[0].laplacianGridError};
}

TEST(GridError, LaplacianErrorEstimateBoundsTheTrueInterpolationError) {
  const Pair pair;
  double previous = HUGE_VAL;
  for (int n : {40, 60, 90}) {  // about 0.25, 0.16 and 0.11 A
    const SaddleLaplacian l = LaplacianOnGrid(pair, n);
    const double error = std::fabs(l.interpolated - l.exact);
    // A conservative estimate: not below the error, not far above it.
    EXPECT_GT(l.estimatedError, 0.5 * error) << n;
    EXPECT_LT(l.estimatedError, 20.0 * error) << n;
    EXPECT_LT(l.estimatedError, previous) << n;
    previous = l.estimatedError;
  }
  // A grid that cannot be halved gives no estimate.
  EXPECT_TRUE(std::isnan(LaplacianOnGrid(pair, 45).estimatedError));
}

TEST(BondCriticalPoint, NoSaddleBetweenAMaximumAndItself) {
  // A single Gaussian: the search from the peak towards a point on its flank
  // finds no (3,-1) point there.
  Pair single;
  single.a2 = 0.0;
  const DensityGrid grid = PairGrid(single, 40);
  const TricubicSpline spline(grid);
  CriticalPoint point;
  EXPECT_FALSE(SearchBondCriticalPoint(spline, single.centre1, single.centre2, point));
}

}  // namespace
