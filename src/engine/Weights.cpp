// Reflection weights W(d) m^C, normalised to a mean of 1 per observation,
// and their automatic Wilson-type fits.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/EngineState.h"

namespace {

// Two overlapping sets of bins of width 0.1 over [lo, hi], the second
// shifted by half a bin. Sized so that every value, hi included, has a bin
// in each set; indices are clamped into their own set.
// The number of bins is bounded: values that come from the data must not
// size an array (indices beyond the last bin are clamped into it).
constexpr double kMaxBinsPerSet = 100000.0;

// With lo 0 and hi 0.27 the first set has floor(2.7)+1 = 3 bins and the second floor(3.2)+1 = 4. t
// = 0.27 then lands in bin 2 and in bin 3 + 3 = 6, the last of each set.
struct BinSets {
  double lo = 0.0;
  int first = 0, second = 0;
  BinSets(double low, double high) : lo(low) {
    first = BoundedCount(std::floor((high - low) / 0.1) + 1.0);
    second = BoundedCount(std::floor((high - low + 0.05) / 0.1) + 1.0);
  }
  // A non-finite span gives one bin; a huge one stops at kMaxBinsPerSet.
  static int BoundedCount(double count) {
    return std::isfinite(count) ? static_cast<int>(std::clamp(count, 1.0, kMaxBinsPerSet)) : 1;
  }
  int Count() const { return first + second; }
  int FirstBin(double t) const { return Clamped(std::floor((t - lo) / 0.1), first); }
  int SecondBin(double t) const { return first + Clamped(std::floor((t - lo + 0.05) / 0.1), second); }
  // The index is clamped as a double: converting first could overflow an int.
  static int Clamped(double index, int count) {
    // Below lo goes to bin 0, beyond the end to the last bin, and NaN to bin 0.
    return std::isfinite(index) ? static_cast<int>(std::clamp(index, 0.0, count - 1.0)) : 0;
  }
};

// Least squares through the normal equations for `columns` coefficients
// (rows: columns values each); non-finite coefficients when singular.
std::vector<double> FitLeastSquares(const std::vector<double>& rows, const std::vector<double>& y, int columns) {
  // Augmented normal matrix, columns rows of columns+1 entries, holding X^T X and X^T y. All-zero
  // design rows add nothing to it.
  std::vector<double> m(static_cast<size_t>(columns * (columns + 1)), 0.0);
  const size_t count = y.size();
  for (size_t r = 0; r < count; ++r)
    for (int i = 0; i < columns; ++i) {
      for (int j = 0; j < columns; ++j) m[i * (columns + 1) + j] += rows[r * columns + i] * rows[r * columns + j];
      m[i * (columns + 1) + columns] += rows[r * columns + i] * y[r];
    }
  // Gaussian elimination with partial pivoting on the augmented matrix.
  for (int c = 0; c < columns; ++c) {
    int pivot = c;
    for (int r = c + 1; r < columns; ++r)
      if (std::fabs(m[r * (columns + 1) + c]) > std::fabs(m[pivot * (columns + 1) + c])) pivot = r;
    for (int j = 0; j <= columns; ++j) std::swap(m[c * (columns + 1) + j], m[pivot * (columns + 1) + j]);
    const double p = m[c * (columns + 1) + c];
    // Only an exact zero pivot counts as singular; a near-singular system still returns large
    // finite values.
    if (p == 0.0)
      return std::vector<double>(static_cast<size_t>(columns), std::numeric_limits<double>::quiet_NaN());
    for (int r = 0; r < columns; ++r) {
      if (r == c) continue;
      const double f = m[r * (columns + 1) + c] / p;
      for (int j = c; j <= columns; ++j) m[r * (columns + 1) + j] -= f * m[c * (columns + 1) + j];
    }
  }
  std::vector<double> x(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) x[c] = m[c * (columns + 1) + columns] / m[c * (columns + 1) + c];
  return x;
}

}  // namespace

void MEMEngineState::ComputeWeights() {
  MEMSettings& s = *in_.settings;
  const int fitted = refl_.FittedCount();
  std::vector<double>& W = refl_.weight;
  for (int j = 0; j < fitted; ++j) {
    const size_t u = static_cast<size_t>(j);
    const double invD = refl_.invD[u];
    double w;
    // weightD_ 2 with invD 0.5 gives w = 0.5^-2 = 4. kWeightDExponential selects exp(-sqrt(invD)),
    // and any other negative value selects the fitted form with p0 and p1.
    if (s.weightD_ >= 0.0) {
      w = std::pow(invD, -s.weightD_);
    } else if (s.weightD_ == kWeightDExponential) {
      w = std::exp(-std::sqrt(invD));
    } else {
      const double sv = invD / 2.0;
      w = std::exp(s.weightParams_[0] * sv + s.weightParams_[1] * std::sqrt(sv));
    }
    if (s.weightM_ > 0.0) w *= std::pow(static_cast<double>(refl_.Multiplicity(j)), s.weightM_);
    W[u] = w;
  }
  // The normalisation counts each isolated reflection once and each group once, through its mean.
  // With isolated weights 1 and 3 and a group of 2 and 4, the group mean is 3, the sum 7 and meanW
  // 7/3, which leaves 3/7, 9/7 and 9/7 for every group member: mean 1 per observation.
  double sum = 0.0;
  for (int j = refl_.FirstIsolated(); j < refl_.FirstGrouped(); ++j) sum += W[static_cast<size_t>(j)];
  int member = refl_.FirstGrouped();
  for (int g = 0; g < refl_.groupCount; ++g) {
    const int size = refl_.groupSizes[static_cast<size_t>(g)];
    double mean = 0.0;
    for (int j = member; j < member + size; ++j) mean += W[static_cast<size_t>(j)];
    // An empty group adds 0 to the sum but still counts as an observation.
    mean = size > 0 ? mean / size : 0.0;
    for (int j = member; j < member + size; ++j) W[static_cast<size_t>(j)] = mean;
    sum += mean;
    member += size;
  }
  const int observations = refl_.isolatedCount + refl_.groupCount;
  const double meanW = observations > 0 ? sum / observations : 1.0;
  for (int j = 0; j < fitted; ++j) W[static_cast<size_t>(j)] /= meanW;
  // Records the normalising factor, replacing whatever constant a fit stored there.
  s.weightParams_[2] = 1.0 / meanW;
  double weighted = 0.0;
  for (int j = refl_.FirstIsolated(); j < fitted; ++j) {
    const size_t u = static_cast<size_t>(j);
    weighted += W[u] * refl_.invSigma[u] * refl_.invSigma[u];
  }
  // Mean of W/sigma^2 over isolated and grouped reflections.
  const int counted = refl_.isolatedCount + refl_.groupedCount;
  meanWeight_ = counted > 0 ? weighted / counted : 0.0;
}

void MEMEngineState::FitAutoWeights() {
  MEMSettings& s = *in_.settings;
  if (refl_.isolatedCount == 0) return;  // nothing to fit: p0 and p1 stay as they are
  const bool centric = in_.centricity == kCentrosymmetric;
  // Every binned value: the isolated reflections and each group's first member.
  struct Point {
    double t, amplitude, m;
  };
  std::vector<Point> points;
  for (int j = refl_.FirstIsolated(); j < refl_.FirstGrouped(); ++j) {
    const size_t u = static_cast<size_t>(j);
    const double invD = refl_.invD[u];
    const double fo2 =
        centric ? refl_.obsA[u] * refl_.obsA[u] : refl_.obsA[u] * refl_.obsA[u] + refl_.obsB[u] * refl_.obsB[u];
    const double m = refl_.Multiplicity(j);
    // Wilson-type point: t = invD^2/4 and intensity m |Fo|^2.
    points.push_back({invD * invD / 4.0, m * fo2, m});
  }
  int member = refl_.FirstGrouped();
  for (int g = 0; g < refl_.groupCount; ++g) {
    const size_t u = static_cast<size_t>(g);
    int mg = 0;
    // A group is one point: its summed multiplicity, its first member's invD and mg times its
    // value squared.
    for (int j = member; j < member + refl_.groupSizes[u]; ++j) mg += refl_.Multiplicity(j);
    if (refl_.groupSizes[u] > 0) {
      const double invD = refl_.invD[static_cast<size_t>(member)];
      points.push_back(
          {invD * invD / 4.0, mg * refl_.groupValues[u] * refl_.groupValues[u], static_cast<double>(mg)});
    }
    member += refl_.groupSizes[u];
  }
  double lo = points[0].t, hi = points[0].t;
  for (const Point& p : points) {
    lo = std::min(lo, p.t);
    hi = std::max(hi, p.t);
  }
  const BinSets bins(lo, hi);
  // Every point is added to one bin of each set, so neighbouring bins overlap by half.
  std::vector<double> amp(static_cast<size_t>(bins.Count()), 0.0), tsum(amp), msum(amp), count(amp);
  for (const Point& p : points) {
    for (int b : {bins.FirstBin(p.t), bins.SecondBin(p.t)}) {
      amp[static_cast<size_t>(b)] += p.amplitude;
      tsum[static_cast<size_t>(b)] += p.m * p.t;
      msum[static_cast<size_t>(b)] += p.m;
      count[static_cast<size_t>(b)] += 1.0;
    }
  }
  std::vector<double> rows, y;
  for (size_t b = 0; b < amp.size(); ++b) {
    // Bins that are empty or have no intensity get all-zero rows, which drop out of the normal
    // equations. The others fit y = 0.5 ln(amp/msum) against the mean t; amp 8 with msum 2 gives
    // 0.5 ln 4 = ln 2.
    if (count[b] > 0 && msum[b] > 0 && amp[b] > 0) {
      rows.push_back(tsum[b] / msum[b]);
      rows.push_back(1.0);
      y.push_back(0.5 * std::log(amp[b] / msum[b]));
    } else {
      rows.push_back(0.0);
      rows.push_back(0.0);
      y.push_back(0.0);
    }
  }
  const std::vector<double> c = FitLeastSquares(rows, y, 2);
  // A positive slope is replaced by 0, and so is NaN from a singular fit, since NaN <= 0 is false.
  s.weightParams_[0] = c[0] <= 0.0 ? c[0] : 0.0;
  s.weightParams_[1] = 0.0;
  s.weightParams_[2] = c[1];
}

void MEMEngineState::RefitAutoWeights() {
  MEMSettings& s = *in_.settings;
  TransformEntropyGradient();
  // Without isolated reflections the parameters stay and only the weights are recomputed.
  if (refl_.isolatedCount == 0) {
    ComputeWeights();
    return;
  }
  double lo = 0.0, hi = 0.0;
  for (int j = refl_.FirstIsolated(); j < refl_.FirstGrouped(); ++j) {
    const double sv = refl_.invD[static_cast<size_t>(j)] / 2.0;
    // The first isolated reflection seeds both bounds.
    if (j == refl_.FirstIsolated() || sv < lo) lo = sv;
    if (j == refl_.FirstIsolated() || sv > hi) hi = sv;
  }
  const BinSets bins(lo, hi);
  const size_t nb = static_cast<size_t>(bins.Count());
  std::vector<double> ysum(nb, 0.0), c0(nb, 0.0), c1(nb, 0.0), msum(nb, 0.0), count(nb, 0.0);
  for (int j = refl_.FirstIsolated(); j < refl_.FirstGrouped(); ++j) {
    const size_t u = static_cast<size_t>(j);
    // Reflections beyond weightCutoff_ are left out of the fit but still set the bin range above.
    if (refl_.invD[u] > s.weightCutoff_) continue;
    const double sv = refl_.invD[u] / 2.0, m = refl_.Multiplicity(j), q = refl_.invSigma[u];
    // Per reflection m |dS/dF|^2 / q^2; each bin fits half the log of its multiplicity-weighted
    // mean.
    const double value = m * (refl_.dSdFR[u] * refl_.dSdFR[u] + refl_.dSdFI[u] * refl_.dSdFI[u]) / (q * q);
    for (int b : {bins.FirstBin(sv), bins.SecondBin(sv)}) {
      ysum[static_cast<size_t>(b)] += value;
      c0[static_cast<size_t>(b)] += m * sv;
      c1[static_cast<size_t>(b)] += m * std::sqrt(sv);
      msum[static_cast<size_t>(b)] += m;
      count[static_cast<size_t>(b)] += 1.0;
    }
  }
  // Design rows for the full fit and the two reduced ones.
  std::vector<double> full, sqrtOnly, linearOnly, y;
  for (size_t b = 0; b < nb; ++b) {
    const bool used = count[b] > 0 && msum[b] > 0;
    const double x0 = used ? c0[b] / msum[b] : 0.0, x1 = used ? c1[b] / msum[b] : 0.0, one = used ? 1.0 : 0.0;
    full.insert(full.end(), {x0, x1, one});
    sqrtOnly.insert(sqrtOnly.end(), {x1, one});
    linearOnly.insert(linearOnly.end(), {x0, one});
    y.push_back(used ? 0.5 * std::log(ysum[b] / msum[b]) : 0.0);
  }
  // Full model y = c0 sv + c1 sqrt(sv) + c2. If it gives a positive linear term, the sqrt-only
  // model is fitted instead; if it gives a positive sqrt term, the linear-only one. A reduced
  // fit's positive or NaN slope becomes 0.
  const std::vector<double> c = FitLeastSquares(full, y, 3);
  if (!std::isfinite(c[0])) {
    s.weightParams_[0] = s.weightParams_[1] = 0.0;
    s.weightParams_[2] = c[2];
  } else if (c[0] > 0.0) {
    const std::vector<double> e = FitLeastSquares(sqrtOnly, y, 2);
    s.weightParams_[0] = 0.0;
    s.weightParams_[1] = e[0] <= 0.0 ? e[0] : 0.0;
    s.weightParams_[2] = e[1];
  } else if (c[1] > 0.0) {
    const std::vector<double> e = FitLeastSquares(linearOnly, y, 2);
    s.weightParams_[0] = e[0] <= 0.0 ? e[0] : 0.0;
    s.weightParams_[1] = 0.0;
    s.weightParams_[2] = e[1];
  } else {
    s.weightParams_[0] = c[0];
    s.weightParams_[1] = c[1];
    s.weightParams_[2] = c[2];
  }
  // ComputeWeights overwrites weightParams_[2] with 1/meanW, so the fitted constant set above does
  // not survive this call.
  ComputeWeights();
}
