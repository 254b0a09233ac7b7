// Cell bases and symmetry-compatible grid divisions.
#include <gtest/gtest.h>

#include <cmath>

#include "CellTestSupport.h"
#include "core/Matrix4D.h"
#include "core/SpaceGroupTable.h"

using oska_test::CellParameters;
using oska_test::MakeCell;

namespace {

double Radians(double degrees) { return degrees * M_PI / 180.0; }

// For each cell the stored parameters must come back unchanged, the basis must reproduce the
// metric tensor and the cell volume, and the reciprocal basis must invert it.
TEST(UnitCellBasis, MetricVolumeAndReciprocalBasis) {
  const CellParameters cases[] = {
      {5, 5, 5, 90, 90, 90}, {5, 6, 7, 90, 100, 90}, {3, 3, 5, 90, 90, 120},
      {5, 6, 7, 80, 85, 95}, {4, 4, 4, 70, 70, 70},
  };
  for (const CellParameters& p : cases) {
    UnitCell cell;
    ASSERT_TRUE(cell.SetCellParameters(p.data()));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cell.cell_[i], p[i]);
    const MatrixD& A = cell.basis_;
    const double ca = std::cos(Radians(p[3])), cb = std::cos(Radians(p[4])), cg = std::cos(Radians(p[5]));
    // The metric tensor A^T A holds the scalar products of a, b, c.
    const double metric[3][3] = {{p[0] * p[0], p[0] * p[1] * cg, p[0] * p[2] * cb},
                                 {p[0] * p[1] * cg, p[1] * p[1], p[1] * p[2] * ca},
                                 {p[0] * p[2] * cb, p[1] * p[2] * ca, p[2] * p[2]}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double sum = 0;
        // A(k, i) runs down column i, so the columns of the basis are taken as the cell vectors a,
        // b, c.
        for (int k = 0; k < 3; ++k) sum += A(k, i) * A(k, j);
        EXPECT_NEAR(sum, metric[i][j], 1e-4);
      }
    // For the cube 5, 5, 5 with right angles the root is 1 and the volume is 125; the tolerance is
    // relative so that larger cells are not held to a tighter bound.
    const double volume = p[0] * p[1] * p[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
    EXPECT_NEAR(A.Determinant(), volume, 1e-4 * volume);
    // Rows of the reciprocal basis are a*, b*, c*: a_i . a*_j = delta_ij.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) sum += cell.reciprocalBasis_(i, k) * A(k, j);
        EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-9);
      }
  }
}

TEST(UnitCellBasis, HandComputedVolumes) {
  struct Case {
    CellParameters p;
    double volume;
  };
  // Monoclinic 5·6·7 = 210 times sin 100° ≈ 0.9848; hexagonal 3·3·5 = 45 times sin 120° ≈ 0.8660.
  const Case cases[] = {
      {{5, 5, 5, 90, 90, 90}, 125.0},
      {{5, 6, 7, 90, 100, 90}, 210.0 * 0.98480775301220802},
      {{3, 3, 5, 90, 90, 120}, 45.0 * 0.86602540378443865},
  };
  for (const Case& c : cases) {
    UnitCell cell;
    ASSERT_TRUE(cell.ComputeBasis(c.p.data()));
    EXPECT_NEAR(cell.basis_.Determinant(), c.volume, 1e-4);
  }
}

TEST(UnitCellBasis, ImpossibleCellsLeaveTheBasisUnchanged) {
  // Zero and negative lengths, and angles that give no real volume (120, 120, 120 makes the root
  // exactly 0; 10, 10, 100 makes it negative), or angles of 0 and 180 degrees.
  const CellParameters cases[] = {
      {0, 5, 5, 90, 90, 90},  {5, -1, 5, 90, 90, 90}, {5, 5, 5, 120, 120, 120},
      {5, 5, 5, 10, 10, 100}, {5, 5, 5, 90, 90, 0},   {5, 5, 5, 90, 90, 180},
  };
  for (const CellParameters& p : cases) {
    UnitCell cell;
    const float good[6] = {2, 3, 4, 90, 90, 90};
    ASSERT_TRUE(cell.ComputeBasis(good));
    EXPECT_FALSE(cell.ComputeBasis(p.data()));
    // The 2×3×4 box set just before has determinant 24, so this shows that the failed call kept
    // the previous basis.
    EXPECT_NEAR(cell.basis_.Determinant(), 24.0, 1e-9);
  }
}

class GridDivisionsTest : public ::testing::Test {
protected:
  // An assertion failing in SetUp stops every test of the fixture, since none can run without the
  // loaded tables.
  void SetUp() override { ASSERT_TRUE(oska_test::SpaceGroupTablesReady()); }
};

// The 1e-6 tolerance absorbs rounding in products such as 3/8 times 8.
bool IsInteger(double x) { return std::fabs(x - std::nearbyint(x)) < 1e-6; }

// A grid suits an operator when it maps grid points onto grid points.
bool GridSuits(const int* n, const Matrix4D& op) {
  for (int i = 0; i < 3; ++i) {
    // A point p/n maps to W·p/n + t; t_i·n_i and W_ij·n_i/n_j must be integers. For P 61 the shift
    // z + 1/6 forces n[2] to be a multiple of 6, and a 3-fold that carries x into z needs n_z/n_x
    // and n_x/n_z integral, so the divisions are equal.
    if (!IsInteger(op.m[12 + i] * n[i])) return false;
    for (int j = 0; j < 3; ++j)
      if (!IsInteger(op.m[i + 4 * j] * n[i] / n[j])) return false;
  }
  return true;
}

// A spacing of 1e10 leaves only the symmetry constraint; the Wyckoff check below also requires
// each representative's fixed coordinates to land on grid points.
TEST_F(GridDivisionsTest, SmallestDivisionsSuitEverySetting) {
  for (int number = 1; number <= SpaceGroupTable::kGroupCount; ++number)
    for (int setting = 1; setting <= SpaceGroups().StandardSettingCount(number); ++setting) {
      SCOPED_TRACE(testing::Message() << number << " setting " << setting);
      auto cell = MakeCell(number, setting);
      int n[3];
      cell->GridDivisions(n, 1e10);
      for (size_t i = 0; i < cell->operators_.size(); ++i)
        ASSERT_TRUE(GridSuits(n, *static_cast<const Matrix4D*>(cell->operators_[i])))
            << n[0] << " " << n[1] << " " << n[2] << " operator " << i;
      // Entry counts settings from 0 while MakeCell counts them from 1.
      const _SpaceGroup* entry = SpaceGroups().Entry(number, setting - 1);
      for (size_t w = 0; w < entry->wyckoffPositions_.size(); ++w) {
        const Matrix4D& r = static_cast<const Wyckoff*>(entry->wyckoffPositions_[w])->representative_;
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(IsInteger(r.m[12 + k] * n[k])) << "Wyckoff " << w;
      }
    }
}

TEST_F(GridDivisionsTest, Proposals) {
  struct Case {
    const char* what;
    int number, setting;
    CellParameters cell;
    double spacing;
    int expected[3];
  };
  // At 0.5 Å a 10 Å edge gives 20 divisions; for P 61 the c count instead becomes 18, a multiple
  // of the 6 the symmetry needs. Zero, negative and NaN spacings all fall back to the
  // symmetry-only result.
  const Case cases[] = {
      {"P 1, symmetry only", 1, 1, {10, 10, 10, 90, 90, 90}, 1e10, {2, 2, 2}},
      {"P m m m, halves only", 47, 1, {10, 11, 12, 90, 90, 90}, 1e10, {2, 2, 2}},
      {"P 61, sixths along c", 169, 1, {10, 10, 10, 90, 90, 120}, 1e10, {2, 2, 6}},
      {"P 1 at 0.5 angstrom", 1, 1, {10, 10, 10, 90, 90, 90}, 0.5, {20, 20, 20}},
      {"P 61 at 0.5 angstrom keeps a multiple of 6", 169, 1, {10, 10, 10, 90, 90, 120}, 0.5, {20, 20, 18}},
      {"F d -3 m needs eighths", 227, 2, {10, 10, 10, 90, 90, 90}, 1e10, {8, 8, 8}},
      {"P 41 2 2 needs eighths along c for z = 3/8", 91, 1, {10, 10, 10, 90, 90, 90}, 1e10, {2, 2, 8}},
      {"F d d d in setting a-cb, origin 2: x = 3/8 needs eighths",
       70,
       12,
       {10, 11, 12, 90, 90, 90},
       1e10,
       {8, 8, 8}},
      {"I 21 3: the 3-fold axis makes all three equal", 199, 1, {10, 10, 10, 90, 90, 90}, 1e10, {4, 4, 4}},
      {"a grid finer than half the spacing falls back to twice length over spacing",
       227,
       2,
       {1, 1, 1, 90, 90, 90},
       0.5,
       {4, 4, 4}},
      {"zero spacing: symmetry only", 169, 1, {10, 10, 10, 90, 90, 120}, 0, {2, 2, 6}},
      {"negative spacing: symmetry only", 169, 1, {10, 10, 10, 90, 90, 120}, -1, {2, 2, 6}},
      {"no spacing at all", 169, 1, {10, 10, 10, 90, 90, 120}, NAN, {2, 2, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cell = MakeCell(c.number, c.setting, c.cell);
    int n[3];
    cell->GridDivisions(n, c.spacing);
    EXPECT_EQ(n[0], c.expected[0]);
    EXPECT_EQ(n[1], c.expected[1]);
    EXPECT_EQ(n[2], c.expected[2]);
  }
}

// The group is set without building its operators, so only the factor 2 applies; the 6 along c
// appears only after BuildOperators.
TEST_F(GridDivisionsTest, BeforeBuildOperatorsOnlyTheFactorTwoAndTheSpacingCount) {
  auto cell = oska_test::MakeCell({10, 10, 10, 90, 90, 120});
  cell->SetGroup(169, 1);
  int n[3];
  cell->GridDivisions(n, 1e10);
  EXPECT_EQ(n[2], 2);
  cell->BuildOperators();
  cell->GridDivisions(n, 1e10);
  EXPECT_EQ(n[2], 6);
}

TEST_F(GridDivisionsTest, TinySpacingStaysBounded) {
  auto cell = MakeCell(1, 1, {10, 10, 10, 90, 90, 90});
  int n[3];
  // 10 Å over 1e-30 would ask for about 1e31 divisions; the result must stay between 2 and 2^17.
  cell->GridDivisions(n, 1e-30);
  for (int k = 0; k < 3; ++k) {
    EXPECT_GE(n[k], 2);
    EXPECT_LE(n[k], 1 << 17);
  }
}

}  // namespace
