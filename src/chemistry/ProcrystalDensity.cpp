#include "chemistry/ProcrystalDensity.h"

#include <algorithm>
#include <cmath>

#include <gemmi/math.hpp>
#include <gemmi/unitcell.hpp>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Gaussians are summed out to exp(-kCutoffExponent) of their peak.
constexpr double kCutoffExponent = 30.0;
// The narrowest Gaussian in units of the grid spacing: its samples then add
// up to its integral within 6 exp(-2 pi^2 0.6^2) ~ 0.5 %. Widening more
// would blunt the cores of heavier atoms that the grid still resolves
// (the silicon example's core, at 0.73 spacings, is left alone).
constexpr double kWidthPerSpacing = 0.6;

gemmi::SMat33<double> CartesianU(const ModelAtom& atom, const gemmi::Mat33& orth) {
  if (!atom.anisotropic) return {atom.uIso, atom.uIso, atom.uIso, 0.0, 0.0, 0.0};
  const gemmi::SMat33<double> uStar{atom.uStar[0], atom.uStar[1], atom.uStar[2],
                                    atom.uStar[3], atom.uStar[4], atom.uStar[5]};
  return uStar.transformed_by(orth);
}

}  // namespace

std::vector<ScatteringTerm> XrayTerms(const Element& species) {
  std::vector<ScatteringTerm> terms;
  for (int k = 0; k < 5; ++k) {
    const double a = species.coefficients_[2 * k], b = species.coefficients_[2 * k + 1];
    if (a != 0.0) terms.push_back({a, b});
  }
  const double c = species.coefficients_[Element::kCoefficientC];
  if (c != 0.0) terms.push_back({c, 0.0});
  return terms;
}

std::vector<ScatteringTerm> NeutronTerms(const Element& species) {
  const double bc = species.coefficients_[Element::kScatteringLength];
  if (bc == 0.0) return {};
  return {{bc, 0.0}};
}

ProcrystalSampler::ProcrystalSampler(const std::vector<ScatteringAtom>& atoms, const double cell[6],
                                     const int grid[3]) {
  const gemmi::UnitCell unitCell(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) orth_[r][c] = unitCell.orth.mat[r][c];
  reciprocal_[0] = unitCell.ar;
  reciprocal_[1] = unitCell.br;
  reciprocal_[2] = unitCell.cr;
  double spacing = 0.0;
  for (int k = 0; k < 3; ++k) {
    grid_[k] = grid[k];
    spacing = std::max(spacing, cell[k] / grid[k]);
  }
  voxelVolume_ = unitCell.volume / (static_cast<double>(grid[0]) * grid[1] * grid[2]);
  minimumWidth_ = kWidthPerSpacing * spacing;
  for (const ScatteringAtom& atom : atoms) AddAtom(atom);
}

// A term w exp(-b s^2) with displacements U is a normal density of weight w
// and covariance C = (b / 8 pi^2) I + U; in fractional coordinates f its
// exponent is -1/2 f^T (A^T C^-1 A) f with A the cell matrix.
void ProcrystalSampler::AddAtom(const ScatteringAtom& scatterer) {
  gemmi::Mat33 orth;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) orth[r][c] = orth_[r][c];
  const gemmi::SMat33<double> u = CartesianU(scatterer.atom, orth);
  const auto eigen = u.calculate_eigenvalues();
  const double smallest = std::min({eigen[0], eigen[1], eigen[2]});
  const double largest = std::max({eigen[0], eigen[1], eigen[2]});

  Site site;
  for (int k = 0; k < 3; ++k) site.fract[k] = scatterer.atom.fract[k];
  double widest = 0.0;
  for (const ScatteringTerm& term : scatterer.terms) {
    double spread = term.b / (8.0 * kPi * kPi);
    spread = std::max(spread, minimumWidth_ * minimumWidth_ - smallest);
    const gemmi::SMat33<double> covariance = u.added_kI(spread);
    const double determinant = covariance.determinant();
    if (!(determinant > 0.0)) continue;
    Gaussian g;
    g.amplitude =
        scatterer.atom.occupancy * term.weight * voxelVolume_ / (std::pow(2.0 * kPi, 1.5) * std::sqrt(determinant));
    const auto q = covariance.inverse().transformed_by(orth.transpose()).elements_pdb();
    for (int k = 0; k < 6; ++k) g.q[k] = q[static_cast<size_t>(k)];
    site.gaussians.push_back(g);
    widest = std::max(widest, spread + largest);
  }
  if (site.gaussians.empty()) return;
  const double radius = std::sqrt(2.0 * kCutoffExponent * widest);
  for (int k = 0; k < 3; ++k) site.reach[k] = radius * reciprocal_[k];
  sites_.push_back(std::move(site));
}

double ProcrystalSampler::LargestReach() const {
  double reach = 0.0;
  for (const Site& site : sites_)
    for (double r : site.reach) reach = std::max(reach, r);
  return reach;
}

double ProcrystalSampler::ContentAt(int x, int y, int z) const {
  const double point[3] = {static_cast<double>(x) / grid_[0], static_cast<double>(y) / grid_[1],
                           static_cast<double>(z) / grid_[2]};
  const double limit = 2.0 * kCutoffExponent;
  double sum = 0.0;
  for (const Site& site : sites_) {
    double d[3];
    int low[3], high[3];
    for (int k = 0; k < 3; ++k) {
      d[k] = point[k] - site.fract[k];
      d[k] -= std::round(d[k]);
      low[k] = static_cast<int>(std::ceil(-d[k] - site.reach[k]));
      high[k] = static_cast<int>(std::floor(-d[k] + site.reach[k]));
    }
    for (int i = low[0]; i <= high[0]; ++i)
      for (int j = low[1]; j <= high[1]; ++j)
        for (int k = low[2]; k <= high[2]; ++k) {
          const double f0 = d[0] + i, f1 = d[1] + j, f2 = d[2] + k;
          for (const Gaussian& g : site.gaussians) {
            const double e = g.q[0] * f0 * f0 + g.q[1] * f1 * f1 + g.q[2] * f2 * f2 +
                             2.0 * (g.q[3] * f0 * f1 + g.q[4] * f0 * f2 + g.q[5] * f1 * f2);
            if (e < limit) sum += g.amplitude * std::exp(-0.5 * e);
          }
        }
  }
  return sum;
}
