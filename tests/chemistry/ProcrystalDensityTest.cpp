// The procrystal density on a grid: atom integrals, the Gaussian's height and
// shape with anisotropic displacements, periodic images and the widening of
// Gaussians narrower than the grid.
#include <gtest/gtest.h>

#include <cmath>

#include "chemistry/ProcrystalDensity.h"

namespace {

ScatteringAtom MakeAtom(double x, double y, double z, std::vector<ScatteringTerm> terms, double occupancy = 1.0) {
  ScatteringAtom a;
  a.atom.element = "X";
  a.atom.fract[0] = x;
  a.atom.fract[1] = y;
  a.atom.fract[2] = z;
  a.atom.occupancy = occupancy;
  a.terms = std::move(terms);
  return a;
}

double CellSum(const ProcrystalSampler& sampler, const int n[3]) {
  double sum = 0.0;
  for (int z = 0; z < n[2]; ++z)
    for (int y = 0; y < n[1]; ++y)
      for (int x = 0; x < n[0]; ++x) sum += sampler.ContentAt(x, y, z);
  return sum;
}

// Point samples of every atom add up to its scattering power, whatever the
// cell's obliqueness, the displacements, the width of the terms and an atom
// sitting across the cell's corner.
TEST(ProcrystalSampler, VoxelContentsAddUpToTheAtomsIntegrals) {
  const double cell[6] = {4.0, 4.5, 5.0, 80.0, 95.0, 110.0};
  const int n[3] = {40, 45, 50};
  ScatteringAtom corner = MakeAtom(0.99, 0.01, 0.995, {{3.0, 20.0}, {1.5, 0.05}, {0.5, 0.0}}, 0.75);
  corner.atom.anisotropic = true;
  const double uStar[6] = {0.01 / 16, 0.02 / 20.25, 0.005 / 25, 0.002 / 18, -0.001 / 20, 0.0005 / 22.5};
  for (int k = 0; k < 6; ++k) corner.atom.uStar[k] = uStar[k];
  ScatteringAtom middle = MakeAtom(0.4, 0.55, 0.3, {{2.0, 5.0}});
  middle.atom.uIso = 0.008;
  const ProcrystalSampler sampler({corner, middle}, cell, n);
  EXPECT_NEAR(CellSum(sampler, n), 0.75 * 5.0 + 2.0, 1e-6);
  EXPECT_NEAR(sampler.MinimumWidth(), 0.6 * 0.1, 1e-12);
}

// At the centre of an isotropic atom the density is w (4 pi / (b + B))^1.5
// with B = 8 pi^2 U; off-centre, an anisotropic atom falls as
// exp(-r^T C^-1 r / 2) with C = b / (8 pi^2) + U (orthogonal cell: U* = U / a_i a_j).
TEST(ProcrystalSampler, HeightAndShapeOfTheGaussians) {
  const double cell[6] = {12.0, 12.0, 12.0, 90.0, 90.0, 90.0};
  const int n[3] = {120, 120, 120};
  const double voxel = 12.0 * 12.0 * 12.0 / (120.0 * 120.0 * 120.0);
  ScatteringAtom iso = MakeAtom(0.5, 0.5, 0.5, {{4.0, 20.0}});
  iso.atom.uIso = 0.01;
  const double bTotal = 20.0 + 8.0 * M_PI * M_PI * 0.01;
  EXPECT_NEAR(ProcrystalSampler({iso}, cell, n).ContentAt(60, 60, 60) / voxel,
              4.0 * std::pow(4.0 * M_PI / bTotal, 1.5), 1e-9);

  ScatteringAtom aniso = MakeAtom(0.5, 0.5, 0.5, {{4.0, 8.0 * M_PI * M_PI * 0.05}});
  aniso.atom.anisotropic = true;
  const double u[3][3] = {{0.03, 0.01, 0.0}, {0.01, 0.02, -0.005}, {0.0, -0.005, 0.04}};
  const double uStar[6] = {u[0][0] / 144, u[1][1] / 144, u[2][2] / 144,
                           u[0][1] / 144, u[0][2] / 144, u[1][2] / 144};
  for (int k = 0; k < 6; ++k) aniso.atom.uStar[k] = uStar[k];
  double c[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i][j] = u[i][j] + (i == j ? 0.05 : 0.0);
  const double det = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
                     c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
                     c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
  double inv[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      inv[i][j] = (c[i1][j1] * c[i2][j2] - c[i1][j2] * c[i2][j1]) / det;
    }
  const ProcrystalSampler sampler({aniso}, cell, n);
  const int offsets[][3] = {{0, 0, 0}, {3, 0, 0}, {2, -2, 1}, {-1, 3, 4}};
  for (const auto& o : offsets) {
    const double r[3] = {0.1 * o[0], 0.1 * o[1], 0.1 * o[2]};
    double q = 0.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) q += r[i] * inv[i][j] * r[j];
    const double expected = 4.0 * std::exp(-0.5 * q) / (std::pow(2.0 * M_PI, 1.5) * std::sqrt(det));
    EXPECT_NEAR(sampler.ContentAt(60 + o[0], 60 + o[1], 60 + o[2]) / voxel, expected, 1e-9 * expected)
        << o[0] << " " << o[1] << " " << o[2];
  }
}

// A point scatterer (a scattering length without displacements) is widened
// to the grid: it still holds its whole length, spread over a few voxels.
TEST(ProcrystalSampler, PointScattererIsWidenedToTheGrid) {
  const double cell[6] = {3.0, 3.0, 3.0, 90.0, 90.0, 90.0};
  const int n[3] = {20, 20, 20};
  const ProcrystalSampler sampler({MakeAtom(0.0, 0.0, 0.0, {{-3.438, 0.0}})}, cell, n);
  // On a grid point the aliases add up: 6 exp(-2 pi^2 0.36) at most.
  EXPECT_NEAR(CellSum(sampler, n), -3.438, 3.438 * 5e-3);
  const double centre = sampler.ContentAt(0, 0, 0), neighbour = sampler.ContentAt(1, 0, 0);
  EXPECT_LT(centre, neighbour);
  // sigma = 0.6 spacing: the neighbour holds exp(-1 / (2 * 0.36)) of the centre.
  EXPECT_NEAR(neighbour / centre, std::exp(-1.0 / 0.72), 1e-9);
}

TEST(ScatteringTerms, FormFactorTermsAndScatteringLength) {
  Element e;
  const double coefficients[12] = {1, 10, 2, 20, 0, 30, 4, 40, 5, 50, 0.5, -3.7};
  for (int k = 0; k < 12; ++k) e.coefficients_[k] = coefficients[k];
  const std::vector<ScatteringTerm> xray = XrayTerms(e);
  double f0 = 0.0;
  for (const ScatteringTerm& t : xray) f0 += t.weight;
  EXPECT_DOUBLE_EQ(f0, e.FormFactor(0.0));
  EXPECT_EQ(xray.size(), 5u);  // the zero a3 term is dropped, c kept with b = 0
  const std::vector<ScatteringTerm> neutron = NeutronTerms(e);
  ASSERT_EQ(neutron.size(), 1u);
  EXPECT_DOUBLE_EQ(neutron[0].weight, -3.7);
  EXPECT_DOUBLE_EQ(neutron[0].b, 0.0);
}

}  // namespace
