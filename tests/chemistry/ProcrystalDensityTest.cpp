// The procrystal density on a grid: atom integrals, the Gaussian's height and
// shape with anisotropic displacements, periodic images and the widening of
// Gaussians narrower than the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

std::vector<std::array<int, 3>> AllVoxels(const int n[3]) {
  std::vector<std::array<int, 3>> voxels;
  for (int z = 0; z < n[2]; ++z)
    for (int y = 0; y < n[1]; ++y)
      for (int x = 0; x < n[0]; ++x) voxels.push_back({x, y, z});
  return voxels;
}

double CellSum(const ProcrystalSampler& sampler, const int n[3]) {
  double sum = 0.0;
  for (double v : sampler.Contents(AllVoxels(n))) sum += v;
  return sum;
}

double ContentAt(const ProcrystalSampler& sampler, int x, int y, int z) { return sampler.Contents({{x, y, z}})[0]; }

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
  EXPECT_NEAR(ContentAt(ProcrystalSampler({iso}, cell, n), 60, 60, 60) / voxel,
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
    EXPECT_NEAR(ContentAt(sampler, 60 + o[0], 60 + o[1], 60 + o[2]) / voxel, expected, 1e-9 * expected)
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
  const double centre = ContentAt(sampler, 0, 0, 0), neighbour = ContentAt(sampler, 1, 0, 0);
  EXPECT_LT(centre, neighbour);
  // sigma = 0.6 spacing: the neighbour holds exp(-1 / (2 * 0.36)) of the centre.
  EXPECT_NEAR(neighbour / centre, std::exp(-1.0 / 0.72), 1e-9);
}

// The reference: every Gaussian summed over every periodic image out to
// exp(-40) of its peak, written from the cell parameters without the
// sampler's fractional forms. Gaussians narrower than the grid are widened
// as the sampler does (isotropic atoms only, so U's smallest eigenvalue is Uiso).
struct ReferenceAtom {
  double fract[3];
  double occupancy;
  double u[3][3];  // cartesian, A^2
  bool isotropic;
  std::vector<ScatteringTerm> terms;
};

struct CellFrame {
  double a[3][3];  // columns: the cell vectors
  double reciprocal[3];
  double volume;
};

CellFrame FrameOf(const double cell[6]) {
  const double d = M_PI / 180.0;
  const double ca = std::cos(cell[3] * d), cb = std::cos(cell[4] * d), cg = std::cos(cell[5] * d);
  const double sg = std::sin(cell[5] * d);
  const double cz = std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg) / sg;
  CellFrame f{{{cell[0], cell[1] * cg, cell[2] * cb},
               {0.0, cell[1] * sg, cell[2] * (ca - cb * cg) / sg},
               {0.0, 0.0, cell[2] * cz}},
              {},
              cell[0] * cell[1] * cell[2] * sg * cz};
  // |a*| = |b x c| / V and its cyclic versions.
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    double cross[3];
    for (int r = 0; r < 3; ++r) {
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3;
      cross[r] = f.a[r1][i] * f.a[r2][j] - f.a[r2][i] * f.a[r1][j];
    }
    f.reciprocal[k] = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]) / f.volume;
  }
  return f;
}

double Determinant(const double c[3][3]) {
  return c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) - c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
         c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
}

std::vector<double> ReferenceContents(const std::vector<ReferenceAtom>& atoms, const double cell[6],
                                      const int n[3]) {
  const CellFrame frame = FrameOf(cell);
  const double voxel = frame.volume / (static_cast<double>(n[0]) * n[1] * n[2]);
  const double width = 0.6 * std::max({cell[0] / n[0], cell[1] / n[1], cell[2] / n[2]});
  std::vector<double> contents(static_cast<size_t>(n[0]) * n[1] * n[2], 0.0);
  for (const ReferenceAtom& atom : atoms)
    for (const ScatteringTerm& term : atom.terms) {
      double spread = term.b / (8.0 * M_PI * M_PI);
      if (atom.isotropic) spread = std::max(spread, width * width - atom.u[0][0]);
      double c[3][3], inv[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c[i][j] = atom.u[i][j] + (i == j ? spread : 0.0);
      const double det = Determinant(c);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
          inv[i][j] = (c[i1][j1] * c[i2][j2] - c[i1][j2] * c[i2][j1]) / det;
        }
      const double peak = atom.occupancy * term.weight * voxel / (std::pow(2.0 * M_PI, 1.5) * std::sqrt(det));
      const double radius = std::sqrt(80.0 * (c[0][0] + c[1][1] + c[2][2]));
      int images[3];
      for (int k = 0; k < 3; ++k) images[k] = static_cast<int>(std::ceil(radius * frame.reciprocal[k])) + 1;
      size_t index = 0;
      for (int z = 0; z < n[2]; ++z)
        for (int y = 0; y < n[1]; ++y)
          for (int x = 0; x < n[0]; ++x, ++index) {
            const double p[3] = {double(x) / n[0] - atom.fract[0], double(y) / n[1] - atom.fract[1],
                                 double(z) / n[2] - atom.fract[2]};
            double sum = 0.0;
            for (int i = -images[0]; i <= images[0]; ++i)
              for (int j = -images[1]; j <= images[1]; ++j)
                for (int k = -images[2]; k <= images[2]; ++k) {
                  const double f[3] = {p[0] + i, p[1] + j, p[2] + k};
                  double r[3];
                  for (int row = 0; row < 3; ++row)
                    r[row] = frame.a[row][0] * f[0] + frame.a[row][1] * f[1] + frame.a[row][2] * f[2];
                  double e = 0.0;
                  for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) e += r[a] * inv[a][b] * r[b];
                  if (e < 80.0) sum += std::exp(-0.5 * e);
                }
            contents[index] += peak * sum;
          }
    }
  return contents;
}

ScatteringAtom SamplerAtom(const ReferenceAtom& r, const double cell[6]) {
  ScatteringAtom a = MakeAtom(r.fract[0], r.fract[1], r.fract[2], r.terms, r.occupancy);
  if (r.isotropic) {
    a.atom.uIso = r.u[0][0];
    return a;
  }
  // U* = A^-1 U A^-T on the fractional axes.
  const CellFrame frame = FrameOf(cell);
  double inverse[3][3];
  const double det = Determinant(frame.a);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      inverse[i][j] = (frame.a[i1][j1] * frame.a[i2][j2] - frame.a[i1][j2] * frame.a[i2][j1]) / det;
    }
  const int pairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
  for (int k = 0; k < 6; ++k) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) sum += inverse[pairs[k][0]][i] * r.u[i][j] * inverse[pairs[k][1]][j];
    a.atom.uStar[k] = sum;
  }
  a.atom.anisotropic = true;
  return a;
}

ReferenceAtom Isotropic(double x, double y, double z, double u, std::vector<ScatteringTerm> terms,
                        double occupancy = 1.0) {
  return {{x, y, z}, occupancy, {{u, 0, 0}, {0, u, 0}, {0, 0, u}}, true, std::move(terms)};
}

// Silicon's form factor: its widest term reaches about 8 A.
const std::vector<ScatteringTerm> kSiliconTerms = {
    {6.2915, 2.4386}, {3.0353, 32.3337}, {1.9891, 0.6785}, {1.541, 81.6937}, {1.1407, 0.0}};

// The voxel contents equal the sum over every periodic image to float
// resolution wherever a prior floored at 1e-3 of the mean can hold them: in
// an oblique triclinic cell, a hexagonal one and a cell much smaller than
// the atoms' reach, with anisotropic atoms, widened terms and an atom across
// the cell's corner.
TEST(ProcrystalSampler, EqualsTheSumOverEveryPeriodicImage) {
  const ReferenceAtom tilted{{0.99, 0.02, 0.995},
                             0.75,
                             {{0.012, 0.003, -0.002}, {0.003, 0.02, 0.004}, {-0.002, 0.004, 0.009}},
                             false,
                             {{3.0, 20.0}, {1.5, 4.0}, {0.5, 60.0}}};
  struct Case {
    const char* name;
    double cell[6];
    int n[3];
    std::vector<ReferenceAtom> atoms;
  };
  const Case cases[] = {
      {"triclinic",
       {4.0, 4.5, 5.0, 80.0, 95.0, 110.0},
       {12, 14, 15},
       {tilted, Isotropic(0.4, 0.55, 0.3, 0.003, {{2.0, 0.3}, {1.0, 0.0}}),
        Isotropic(0.1, 0.8, 0.6, 0.006, kSiliconTerms)}},
      {"hexagonal",
       {3.2, 3.2, 5.2, 90.0, 90.0, 120.0},
       {12, 12, 18},
       {tilted, Isotropic(1.0 / 3, 2.0 / 3, 0.25, 0.005, kSiliconTerms)}},
      {"cell smaller than the reach",
       {2.1, 2.3, 2.2, 75.0, 100.0, 95.0},
       {8, 9, 8},
       {tilted, Isotropic(0.5, 0.5, 0.5, 0.01, kSiliconTerms, 0.5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScatteringAtom> atoms;
    double total = 0.0;
    for (const ReferenceAtom& r : c.atoms) {
      atoms.push_back(SamplerAtom(r, c.cell));
      for (const ScatteringTerm& t : r.terms) total += r.occupancy * t.weight;
    }
    const std::vector<double> sampled = ProcrystalSampler(atoms, c.cell, c.n).Contents(AllVoxels(c.n));
    const std::vector<double> reference = ReferenceContents(c.atoms, c.cell, c.n);
    const double floor = 1e-3 * total / static_cast<double>(reference.size());
    const double floatResolution = std::ldexp(1.0, -24);
    ASSERT_EQ(sampled.size(), reference.size());
    int wrong = 0;
    for (size_t k = 0; k < reference.size(); ++k)
      wrong += std::fabs(sampled[k] - reference[k]) > floatResolution * std::max(reference[k], floor);
    EXPECT_EQ(wrong, 0);
  }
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
