#include "chemistry/ProcrystalDensity.h"

#include <algorithm>
#include <cmath>

#include <gemmi/math.hpp>
#include <gemmi/unitcell.hpp>

namespace {

constexpr double kPi = 3.14159265358979323846;
// A Gaussian is left out where it adds less than this fraction of the mean
// voxel content: the prior is kept as floats and floored at 1e-3 of the
// mean, so even ten thousand such tails at one voxel stay below its float
// resolution.
constexpr double kNegligibleFraction = 1e-14;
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
  double spacing = 0.0;
  for (int k = 0; k < 3; ++k) {
    grid_[k] = grid[k];
    spacing = std::max(spacing, cell[k] / grid[k]);
  }
  const double cellVoxels = static_cast<double>(grid[0]) * grid[1] * grid[2];
  voxelVolume_ = unitCell.volume / cellVoxels;
  minimumWidth_ = kWidthPerSpacing * spacing;
  double total = 0.0;
  for (const ScatteringAtom& atom : atoms)
    for (const ScatteringTerm& term : atom.terms) total += std::fabs(atom.atom.occupancy * term.weight);
  const double negligible = kNegligibleFraction * total / cellVoxels;
  for (const ScatteringAtom& atom : atoms) AddAtom(atom, negligible);
}

// A term w exp(-b s^2) with displacements U is a normal density of weight w
// and covariance C = (b / 8 pi^2) I + U; in fractional coordinates f its
// exponent is -1/2 f^T (A^T C^-1 A) f with A the cell matrix.
void ProcrystalSampler::AddAtom(const ScatteringAtom& scatterer, double negligible) {
  gemmi::Mat33 orth;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) orth[r][c] = orth_[r][c];
  const gemmi::Mat33 frac = orth.inverse();
  const gemmi::SMat33<double> u = CartesianU(scatterer.atom, orth);
  const auto eigen = u.calculate_eigenvalues();
  const double smallest = std::min({eigen[0], eigen[1], eigen[2]});
  for (const ScatteringTerm& term : scatterer.terms) {
    double spread = term.b / (8.0 * kPi * kPi);
    spread = std::max(spread, minimumWidth_ * minimumWidth_ - smallest);
    const gemmi::SMat33<double> covariance = u.added_kI(spread);
    const double determinant = covariance.determinant();
    if (!(determinant > 0.0)) continue;
    GridGaussian g;
    g.amplitude =
        scatterer.atom.occupancy * term.weight * voxelVolume_ / (std::pow(2.0 * kPi, 1.5) * std::sqrt(determinant));
    if (!(std::fabs(g.amplitude) > negligible)) continue;
    g.limit = 2.0 * std::log(std::fabs(g.amplitude) / negligible);
    const auto q = covariance.inverse().transformed_by(orth.transpose()).elements_pdb();
    for (int k = 0; k < 6; ++k) g.q[k] = q[static_cast<size_t>(k)];
    for (int k = 0; k < 3; ++k) g.centre[k] = scatterer.atom.fract[k];
    SetPlaneRange(g, grid_[2]);
    // Half-widths of the cut-off ellipsoid in cells: sqrt(limit (Q^-1)_kk),
    // Q^-1 = A^-1 C A^-T.
    const auto spreadInCells = covariance.transformed_by(frac).elements_pdb();
    for (int k = 0; k < 3; ++k)
      largestReach_ = std::max(largestReach_, std::sqrt(g.limit * spreadInCells[static_cast<size_t>(k)]));
    gaussians_.push_back(g);
  }
}

void ProcrystalSampler::SumPlane(int z, const std::vector<std::array<int, 3>>& voxels,
                                 const std::vector<size_t>& inPlane, std::vector<double>& plane,
                                 std::vector<char>& rows, std::vector<double>& contents) const {
  std::fill(plane.begin(), plane.end(), 0.0);
  std::fill(rows.begin(), rows.end(), 0);
  for (size_t k : inPlane) rows[static_cast<size_t>(voxels[k][1])] = 1;
  for (const GridGaussian& g : gaussians_) AddToPlane(g, grid_, z, rows, plane.data());
  for (size_t k : inPlane)
    contents[k] = plane[static_cast<size_t>(voxels[k][1]) * static_cast<size_t>(grid_[0]) +
                        static_cast<size_t>(voxels[k][0])];
}

std::vector<double> ProcrystalSampler::Contents(const std::vector<std::array<int, 3>>& voxels) const {
  std::vector<std::array<int, 3>> wrapped(voxels);
  std::vector<std::vector<size_t>> byPlane(static_cast<size_t>(grid_[2]));
  for (size_t k = 0; k < wrapped.size(); ++k) {
    for (int axis = 0; axis < 3; ++axis) {
      const int n = grid_[axis];
      wrapped[k][axis] = ((wrapped[k][axis] % n) + n) % n;
    }
    byPlane[static_cast<size_t>(wrapped[k][2])].push_back(k);
  }
  std::vector<double> contents(voxels.size(), 0.0);
  const size_t planeSize = static_cast<size_t>(grid_[0]) * static_cast<size_t>(grid_[1]);
#pragma omp parallel
  {
    std::vector<double> plane(planeSize);
    std::vector<char> rows(static_cast<size_t>(grid_[1]));
#pragma omp for schedule(dynamic, 1)
    for (int z = 0; z < grid_[2]; ++z) {
      const std::vector<size_t>& inPlane = byPlane[static_cast<size_t>(z)];
      if (!inPlane.empty()) SumPlane(z, wrapped, inPlane, plane, rows, contents);
    }
  }
  return contents;
}
