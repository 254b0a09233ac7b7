// The spread of a channel's analysis over the members of an uncertainty
// estimate. Heights, critical-point densities and Laplacians are the
// members' interpolated values at the solution's points: a critical point
// moves by second order only, and a weak one may change its kind in some
// members, so matching their own points would drop exactly the uncertain
// ones. Basin contents belong to the member's maximum nearest to the
// solution's (symmetry images included); profiles compare the same points.
#pragma once

#include <vector>

#include "analysis/ChannelAnalysis.h"

// Mean and sample standard deviation of a stream of values (Welford's
// update, stable for values with a large common part).
class RunningSpread {
public:
  void Add(double value);
  int Count() const { return count_; }
  // NaN below two values.
  double Sigma() const;

private:
  int count_ = 0;
  double mean_ = 0.0, m2_ = 0.0;
};

// A member's maximum is the solution's when it lies within this distance
// (angstrom) of one of its images.
constexpr double kMemberMatchDistance = 0.3;

class ChannelSpread {
public:
  // `grid` supplies the cell and symmetry; `solution` the entries to match.
  ChannelSpread(const DensityGrid& grid, const ChannelAnalysis& solution);

  // The member's grid (values signed as stored) and its analysis.
  void AddMember(const DensityGrid& grid, const ChannelAnalysis& member);
  // The standard deviations into the solution's sigma fields.
  void ApplyTo(ChannelAnalysis& solution) const;

private:
  const DensityGrid& grid_;
  const ChannelAnalysis& solution_;
  int members_ = 0;
  std::vector<RunningSpread> height_, content_, density_, laplacian_;
  std::vector<std::vector<RunningSpread>> lines_, sections_;
};

// Distance (angstrom) from `b` to the nearest image of `a` under the grid's
// operations and lattice translations.
double EquivalentDistance(const DensityGrid& grid, const double a[3], const double b[3]);
