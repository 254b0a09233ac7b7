#include "analysis/TricubicSpline.h"

#include <cmath>

namespace {

// The pole of the cubic B-spline's inverse filter, sqrt(3) - 2.
const double kPole = std::sqrt(3.0) - 2.0;
// Gain of the causal and anticausal pair, (1 - z)(1 - 1/z).
constexpr double kGain = 6.0;

// In-place prefilter of one periodic line: afterwards the line holds the
// coefficients c with (c[i-1] + 4 c[i] + c[i+1]) / 6 = s[i].
void PrefilterLine(std::vector<double>& line) {
  const int n = static_cast<int>(line.size());
  for (double& v : line) v *= kGain;
  const double wrap = 1.0 / (1.0 - std::pow(kPole, n));
  // Causal start: the sum over the periodic past.
  double sum = 0.0, power = 1.0;
  for (int j = 0; j < n; ++j, power *= kPole) sum += power * line[static_cast<size_t>((n - j) % n)];
  std::vector<double> causal(line.size());
  causal[0] = sum * wrap;
  for (int k = 1; k < n; ++k)
    causal[static_cast<size_t>(k)] = line[static_cast<size_t>(k)] + kPole * causal[static_cast<size_t>(k - 1)];
  // Anticausal start: the sum over the periodic future.
  sum = 0.0;
  power = 1.0;
  for (int j = 0; j < n; ++j, power *= kPole) sum += power * causal[static_cast<size_t>((n - 1 + j) % n)];
  line[static_cast<size_t>(n - 1)] = -kPole * wrap * sum;
  for (int k = n - 2; k >= 0; --k)
    line[static_cast<size_t>(k)] = kPole * (line[static_cast<size_t>(k + 1)] - causal[static_cast<size_t>(k)]);
}

// The four B-spline weights at offsets -1..2 of a position t in [0, 1), with
// their first and second derivatives.
void Weights(double t, double w[4], double d[4], double s[4]) {
  const double u = 1.0 - t, t2 = t * t, t3 = t2 * t;
  w[0] = u * u * u / 6.0;
  w[1] = (3.0 * t3 - 6.0 * t2 + 4.0) / 6.0;
  w[2] = (-3.0 * t3 + 3.0 * t2 + 3.0 * t + 1.0) / 6.0;
  w[3] = t3 / 6.0;
  d[0] = -0.5 * u * u;
  d[1] = 1.5 * t2 - 2.0 * t;
  d[2] = -1.5 * t2 + t + 0.5;
  d[3] = 0.5 * t2;
  s[0] = u;
  s[1] = 3.0 * t - 2.0;
  s[2] = 1.0 - 3.0 * t;
  s[3] = t;
}

}  // namespace

TricubicSpline::TricubicSpline(const DensityGrid& grid) : geometry_(grid.geometry) {
  for (int k = 0; k < 3; ++k) n_[k] = grid.n[k];
  coefficients_.assign(grid.values.begin(), grid.values.end());
  const size_t stride[3] = {1, static_cast<size_t>(n_[0]), static_cast<size_t>(n_[0]) * n_[1]};
  const size_t count = coefficients_.size();
  for (int axis = 0; axis < 3; ++axis) {
    std::vector<double> line(static_cast<size_t>(n_[axis]));
    const size_t length = static_cast<size_t>(n_[axis]), step = stride[axis];
    for (size_t start = 0; start < count; ++start) {
      // Each line starts where the coordinate along the axis is 0.
      if ((start / step) % length != 0) continue;
      for (size_t i = 0; i < length; ++i) line[i] = coefficients_[start + i * step];
      PrefilterLine(line);
      for (size_t i = 0; i < length; ++i) coefficients_[start + i * step] = static_cast<float>(line[i]);
    }
  }
}

template <bool kDerivatives>
void TricubicSpline::Sum(const double fract[3], double& value, double g[3], double h[6]) const {
  int base[3];
  double w[3][4], d[3][4], s[3][4];
  for (int k = 0; k < 3; ++k) {
    const double u = fract[k] * n_[k];
    const double floor = std::floor(u);
    base[k] = static_cast<int>(static_cast<long long>(floor) % n_[k]) - 1;
    Weights(u - floor, w[k], d[k], s[k]);
  }
  value = 0.0;
  if (kDerivatives) g[0] = g[1] = g[2] = h[0] = h[1] = h[2] = h[3] = h[4] = h[5] = 0.0;
  for (int k = 0; k < 4; ++k) {
    const int z = DensityGrid::Wrap(base[2] + k, n_[2]);
    for (int j = 0; j < 4; ++j) {
      const int y = DensityGrid::Wrap(base[1] + j, n_[1]);
      const size_t row = static_cast<size_t>(n_[0]) * (static_cast<size_t>(y) + static_cast<size_t>(n_[1]) * z);
      for (int i = 0; i < 4; ++i) {
        const double c = coefficients_[row + static_cast<size_t>(DensityGrid::Wrap(base[0] + i, n_[0]))];
        value += c * w[0][i] * w[1][j] * w[2][k];
        if (!kDerivatives) continue;
        g[0] += c * d[0][i] * w[1][j] * w[2][k];
        g[1] += c * w[0][i] * d[1][j] * w[2][k];
        g[2] += c * w[0][i] * w[1][j] * d[2][k];
        h[0] += c * s[0][i] * w[1][j] * w[2][k];
        h[1] += c * w[0][i] * s[1][j] * w[2][k];
        h[2] += c * w[0][i] * w[1][j] * s[2][k];
        h[3] += c * d[0][i] * d[1][j] * w[2][k];
        h[4] += c * d[0][i] * w[1][j] * d[2][k];
        h[5] += c * w[0][i] * d[1][j] * d[2][k];
      }
    }
  }
}

double TricubicSpline::Value(const double fract[3]) const {
  double value;
  Sum<false>(fract, value, nullptr, nullptr);
  return value;
}

SplinePoint TricubicSpline::Evaluate(const double fract[3]) const {
  double value, g[3], h[6];
  Sum<true>(fract, value, g, h);
  SplinePoint point;
  point.value = value;
  // Grid units to fractional (times n), then fractional to Cartesian
  // through the transpose of the fractionalisation matrix.
  double gf[3], hf[3][3];
  for (int k = 0; k < 3; ++k) gf[k] = g[k] * n_[k];
  const int pair[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) hf[a][b] = h[pair[a][b]] * n_[a] * n_[b];
  const double(&f)[3][3] = geometry_.frac;
  for (int i = 0; i < 3; ++i) point.gradient[i] = f[0][i] * gf[0] + f[1][i] * gf[1] + f[2][i] * gf[2];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) sum += f[a][i] * hf[a][b] * f[b][j];
      point.hessian[i][j] = sum;
    }
  return point;
}
