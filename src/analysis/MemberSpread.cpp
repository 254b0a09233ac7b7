/*
 * Accumulates, member by member, the spread of one channel solution's quantities: for each maximum
 * its interpolated height and its matched basin content, for each bond critical point the
 * interpolated density and Laplacian, and each profile point. The constructor sizes one
 * RunningSpread per entry of the solution, AddMember feeds one member at a time, and ApplyTo
 * writes sample standard deviations back. The grid and solution are held by reference, and the
 * solution's entries index the spreads, so they must stay alive and keep their count and order
 * while members are added.
 */
#include "analysis/MemberSpread.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/TricubicSpline.h"

namespace {

// The member entry nearest to `fract` within the match distance, or -1.
template <typename Entry, typename Position>
long NearestMatch(const DensityGrid& grid, const double fract[3], const std::vector<Entry>& entries,
                  Position position) {
  long best = -1;
  // Starting from the match distance lets only closer entries win; on equal distances the earlier
  // entry stays.
  double bestDistance = kMemberMatchDistance;
  for (size_t k = 0; k < entries.size(); ++k) {
    const double d = EquivalentDistance(grid, fract, position(entries[k]));
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<long>(k);
    }
  }
  return best;
}

void AddProfiles(const std::vector<std::vector<double>>& values, std::vector<std::vector<RunningSpread>>& spreads) {
  // Bounded by both sizes, so a member with fewer profile points leaves the extra spreads without
  // a value.
  for (size_t k = 0; k < spreads.size() && k < values.size(); ++k)
    for (size_t i = 0; i < spreads[k].size() && i < values[k].size(); ++i) spreads[k][i].Add(values[k][i]);
}

std::vector<std::vector<double>> ProfileSigmas(const std::vector<std::vector<RunningSpread>>& spreads) {
  std::vector<std::vector<double>> sigmas(spreads.size());
  for (size_t k = 0; k < spreads.size(); ++k)
    for (const RunningSpread& s : spreads[k]) sigmas[k].push_back(s.Sigma());
  return sigmas;
}

std::vector<std::vector<RunningSpread>> SpreadsLike(const std::vector<std::vector<double>>& values) {
  std::vector<std::vector<RunningSpread>> spreads(values.size());
  for (size_t k = 0; k < values.size(); ++k) spreads[k].resize(values[k].size());
  return spreads;
}

}  // namespace

void RunningSpread::Add(double value) {
  ++count_;
  // delta from the old mean times the distance from the new one accumulates squared deviations:
  // values 1 then 3 give mean 2, m2_ = 2 * 1 = 2, sigma = sqrt(2 / 1) = 1.414.
  const double delta = value - mean_;
  mean_ += delta / count_;
  m2_ += delta * (value - mean_);
}

double RunningSpread::Sigma() const {
  if (count_ < 2) return kNoSigma;
  // The max keeps rounding from making m2_ negative; dividing by count_ - 1 gives the sample
  // deviation.
  return std::sqrt(std::max(m2_, 0.0) / (count_ - 1));
}

double EquivalentDistance(const DensityGrid& grid, const double a[3], const double b[3]) {
  double best = HUGE_VAL, delta[3];
  // Each symmetry image of a is compared with b by its minimum-image distance, which takes care of
  // lattice translations.
  for (const std::array<double, 3>& image : SymmetryImages(grid, a))
    best = std::min(best, MinimalImage(grid.geometry, image.data(), b, delta));
  return best;
}

ChannelSpread::ChannelSpread(const DensityGrid& grid, const ChannelAnalysis& solution)
    : grid_(grid),
      solution_(solution),
      height_(solution.maxima.size()),
      content_(solution.maxima.size()),
      density_(solution.bonds.size()),
      laplacian_(solution.bonds.size()),
      lines_(SpreadsLike(solution.lineValues)),
      sections_(SpreadsLike(solution.sectionValues)) {}

void ChannelSpread::AddMember(const DensityGrid& grid, const ChannelAnalysis& member) {
  ++members_;
  const TricubicSpline spline(grid);
  for (size_t k = 0; k < solution_.maxima.size(); ++k) {
    const UniqueMaximum& maximum = solution_.maxima[k];
    // Sampled at the solution's position, so every member adds a height whether or not it has a
    // maximum there.
    height_[k].Add(spline.Value(maximum.fract));
    const long m =
        NearestMatch(grid_, maximum.fract, member.maxima, [](const UniqueMaximum& u) { return u.fract; });
    // Content only from a member maximum within the match distance; an unmatched member leaves
    // this spread with fewer values.
    if (m >= 0) content_[k].Add(member.maxima[static_cast<size_t>(m)].content);
  }
  for (size_t k = 0; k < solution_.bonds.size(); ++k) {
    const SplinePoint p = spline.Evaluate(solution_.bonds[k].point.fract);
    density_[k].Add(p.value);
    laplacian_[k].Add(p.hessian[0][0] + p.hessian[1][1] + p.hessian[2][2]);
  }
  AddProfiles(member.lineValues, lines_);
  AddProfiles(member.sectionValues, sections_);
}

void ChannelSpread::ApplyTo(ChannelAnalysis& solution) const {
  solution.members = members_;
  solution.partlyMatched = 0;
  for (size_t k = 0; k < solution.maxima.size() && k < height_.size(); ++k) {
    solution.maxima[k].heightSigma = height_[k].Sigma();
    solution.maxima[k].contentSigma = content_[k].Sigma();
    // Counts the maxima whose content at least one member failed to match.
    if (content_[k].Count() < members_) ++solution.partlyMatched;
  }
  for (size_t k = 0; k < solution.bonds.size() && k < density_.size(); ++k) {
    solution.bonds[k].densitySigma = density_[k].Sigma();
    solution.bonds[k].laplacianSigma = laplacian_[k].Sigma();
  }
  solution.lineSigmas = ProfileSigmas(lines_);
  solution.sectionSigmas = ProfileSigmas(sections_);
}
