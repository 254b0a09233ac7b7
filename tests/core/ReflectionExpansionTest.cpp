// ExpandReflections against the real space-group tables: absences,
// equivalents, stabiliser orders, Friedel flags, phase factors and 1/d.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "CellTestSupport.h"
#include "core/ReflectionSymmetry.h"

using oska_test::IndexGroups;
using oska_test::MakeCell;
using oska_test::NewReflection;

namespace {

class ReflectionExpansion : public ::testing::Test {
protected:
  // Every test here needs the real tables; an ASSERT in SetUp ends the test before its body runs
  // if they are not loaded.
  void SetUp() override { ASSERT_TRUE(oska_test::SpaceGroupTablesReady()); }
};

// One reflection in one setting with its expected outcome; stabilizer 0 skips the stabiliser
// check, as for absent reflections.
struct ExpansionCase {
  const char* what;
  int number, setting;
  int h, k, l;
  bool absent;
  int equivalents;  // 0: only the product rule below is checked
  int stabilizer;
  bool friedelMateMissing;
};

// Equivalents times stabiliser equals the operator count, centring included: F d -3 m h00 gives 6
// × 32 = 192. The expected Friedel flag is clear wherever -h-k-l is among the equivalents. For
// example, in P 1 21 1 the twofold along b sends 1 0 1 to -1 0 -1, but general 1 3 0 only reaches
// -1 3 0.
const ExpansionCase kExpansionCases[] = {
    {"P 1 general", 1, 1, 1, 2, 3, false, 1, 1, true},
    {"P -1 general", 2, 1, 1, 2, 3, false, 2, 1, false},
    {"P 1 21 1, 0k0 k odd", 4, 1, 0, 3, 0, true, 1, 0, true},
    {"P 1 21 1, 0k0 k even", 4, 1, 0, 2, 0, false, 1, 2, true},
    {"P 1 21 1, h0l maps onto -h", 4, 1, 1, 0, 1, false, 2, 1, false},
    {"P 1 21 1, general", 4, 1, 1, 3, 0, false, 2, 1, true},
    {"P 21/c, 0k0 k odd", 14, 1, 0, 1, 0, true, 2, 0, false},
    {"P 21/c, 0k0 k even", 14, 1, 0, 2, 0, false, 2, 2, false},
    {"P 21/c, h0l l odd (c glide)", 14, 1, 1, 0, 1, true, 2, 0, false},
    {"P 21/c, h0l l even", 14, 1, 1, 0, 2, false, 2, 2, false},
    {"P 21/c, general", 14, 1, 1, 2, 3, false, 4, 1, false},
    {"C 2/m, h+k odd", 12, 1, 1, 0, 0, true, 0, 0, false},
    {"C 2/m, h+k odd general", 12, 1, 1, 2, 3, true, 0, 0, false},
    {"C 2/m, hk0", 12, 1, 1, 1, 0, false, 4, 2, false},
    {"C 2/m, h00", 12, 1, 2, 0, 0, false, 2, 4, false},
    {"P 31, 00l l=1", 144, 1, 0, 0, 1, true, 1, 0, true},
    {"P 31, 00l l=2", 144, 1, 0, 0, 2, true, 1, 0, true},
    {"P 31, 00l l=3", 144, 1, 0, 0, 3, false, 1, 3, true},
    {"P 31, general", 144, 1, 1, 0, 1, false, 3, 1, true},
    {"P 61, 00l l=5", 169, 1, 0, 0, 5, true, 1, 0, true},
    {"P 61, 00l l=6", 169, 1, 0, 0, 6, false, 1, 6, true},
    {"R -3 m hexagonal, -h+k+l not 3n", 166, 1, 1, 0, 0, true, 0, 0, false},
    {"R -3 m hexagonal, 00l", 166, 1, 0, 0, 3, false, 2, 18, false},
    {"R -3 m hexagonal, allowed h0l", 166, 1, 1, 0, 1, false, 0, 0, false},
    {"R -3 m rhombohedral, hhh", 166, 2, 1, 1, 1, false, 2, 6, false},
    {"R -3 m rhombohedral, h00", 166, 2, 1, 0, 0, false, 6, 2, false},
    {"F d -3 m origin 2, mixed parity", 227, 2, 1, 1, 0, true, 0, 0, false},
    {"F d -3 m origin 2, h00 h=2", 227, 2, 2, 0, 0, true, 0, 0, false},
    {"F d -3 m origin 2, 0kl k+l=6 (d glide)", 227, 2, 0, 2, 4, true, 0, 0, false},
    {"F d -3 m origin 2, h00 h=4", 227, 2, 4, 0, 0, false, 6, 32, false},
    {"F d -3 m origin 2, 0kl k+l=4", 227, 2, 0, 2, 2, false, 12, 16, false},
    {"F d -3 m origin 2, hhh", 227, 2, 1, 1, 1, false, 8, 24, false},
    {"F d -3 m origin 1, h00 h=2", 227, 1, 2, 0, 0, true, 0, 0, false},
    {"F d -3 m origin 1, 0kl k+l=6", 227, 1, 0, 2, 4, true, 0, 0, false},
    {"F d -3 m origin 1, h00 h=4", 227, 1, 4, 0, 0, false, 6, 32, false},
    {"F d -3 m origin 1, hhh", 227, 1, 1, 1, 1, false, 8, 24, false},
};

TEST_F(ReflectionExpansion, AbsencesEquivalentsStabilisersAndFriedelFlags) {
  for (const ExpansionCase& c : kExpansionCases) {
    SCOPED_TRACE(c.what);
    auto cell = MakeCell(c.number, c.setting);
    VectorBase list, absent;
    StructureFactorOSKA* record = NewReflection(c.h, c.k, c.l);
    // Nonzero fCalc_ values let the absent cases show that both are cleared.
    record->fCalc_[0] = 3;
    record->fCalc_[1] = 4;
    list.add(record);
    // The last argument asks for the Friedel check; the return value counts the records moved to
    // absent.
    const int moved = ExpandReflections(list, absent, cell->operators_, cell->reciprocalBasis_, 3, true);
    ASSERT_EQ(moved, c.absent ? 1 : 0);
    ASSERT_EQ(list.size(), c.absent ? 0u : 1u);
    ASSERT_EQ(absent.size(), c.absent ? 1u : 0u);
    const auto groups = IndexGroups(*record);
    ASSERT_FALSE(groups.empty());
    // The first equivalent is the input indices. phases_ holds one cos, sin pair per equivalent.
    EXPECT_EQ(groups[0], (std::array<int, 3>{c.h, c.k, c.l}));
    EXPECT_EQ(record->phases_.size(), 2 * groups.size());
    if (c.equivalents > 0) {
      EXPECT_EQ(groups.size(), static_cast<size_t>(c.equivalents));
    }
    EXPECT_EQ((record->flags_ & StructureFactor::kFriedelMateMissing) != 0, c.friedelMateMissing);
    if (c.absent) {
      EXPECT_EQ(record->fCalc_[0], 0.0);
      EXPECT_EQ(record->fCalc_[1], 0.0);
      EXPECT_NEAR(record->phases_[0], 0.0, 1e-6);
      EXPECT_NEAR(record->phases_[1], 0.0, 1e-6);
      continue;
    }
    if (c.stabilizer > 0) {
      EXPECT_EQ(record->stabilizer_, c.stabilizer);
    }
    // Orbit-stabiliser: equivalents times stabiliser order is the group order.
    EXPECT_EQ(groups.size() * record->stabilizer_, cell->operators_.size());
    // Each phase factor must have modulus 1, the sum over the stabiliser being divided by its
    // order.
    for (size_t e = 0; e < groups.size(); ++e)
      EXPECT_NEAR(std::hypot(record->phases_[2 * e], record->phases_[2 * e + 1]), 1.0, 1e-9);
  }
}

TEST_F(ReflectionExpansion, AbsentRecordKeepsTheUndividedSumsAndTheListOrder) {
  auto cell = MakeCell(4, 1);  // P 1 21 1
  VectorBase list, absent;
  list.add(NewReflection(1, 1, 1));
  StructureFactorOSKA* forbidden = NewReflection(0, 3, 0);
  list.add(forbidden);
  list.add(NewReflection(0, 4, 0));
  list.add(NewReflection(0, -5, 0));
  // Odd k on 0k0 is absent in P 1 21 1, so 0 3 0 and 0 -5 0 move and the other two stay. Both
  // lists keep the input order.
  EXPECT_EQ(ExpandReflections(list, absent, cell->operators_, cell->reciprocalBasis_, 3, false), 2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(static_cast<StructureFactor*>(list[0])->indices_[1], 1);
  EXPECT_EQ(static_cast<StructureFactor*>(list[1])->indices_[1], 4);
  ASSERT_EQ(absent.size(), 2u);
  EXPECT_EQ(absent[0], forbidden);
  EXPECT_EQ(forbidden->indices_, (std::vector<int>{0, 3, 0}));
  ASSERT_EQ(forbidden->phases_.size(), 2u);
  // For 0 3 0 the identity gives 1 and the screw with translation 1/2 along b gives exp(2πi·3·1/2)
  // = -1, so the undivided sum is 0.
  EXPECT_NEAR(forbidden->phases_[0], 0.0, 1e-12);
  EXPECT_NEAR(forbidden->phases_[1], 0.0, 1e-12);
  EXPECT_EQ(forbidden->flags_, 0);  // no Friedel check asked for
  EXPECT_EQ(static_cast<StructureFactor*>(absent[1])->indices_[1], -5);
}

struct PhaseCase {
  const char* what;
  int number;
  std::array<int, 3> h;
  // Expected (equivalent, cos, sin) triples, in any order.
  std::vector<std::pair<std::array<int, 3>, std::array<double, 2>>> phases;
};

TEST_F(ReflectionExpansion, PhaseFactorsOfTheEquivalents) {
  const double half = 0.5, root = std::sqrt(3.0) / 2;
  // In the first case, -1 2 -3 comes from the screw-glide with translation (0, 1/2, 1/2): 2·1/2 +
  // 3·1/2 = 5/2 cycles, so cos is -1.
  const PhaseCase cases[] = {
      {"P 21/c general: screw and glide give a half cycle",
       14,
       {1, 2, 3},
       {{{1, 2, 3}, {1, 0}}, {{-1, 2, -3}, {-1, 0}}, {{-1, -2, -3}, {1, 0}}, {{1, -2, 3}, {-1, 0}}}},
      {"P 21/c 0k0: a stabiliser of 2 divides the sums",
       14,
       {0, 2, 0},
       {{{0, 2, 0}, {1, 0}}, {{0, -2, 0}, {1, 0}}}},
      {"P 61 101: sixths of a cycle",
       169,
       {1, 0, 1},
       {{{1, 0, 1}, {1, 0}},
        {{1, -1, 1}, {half, root}},
        {{0, 1, 1}, {half, -root}},
        {{-1, 0, 1}, {-1, 0}},
        {{-1, 1, 1}, {-half, -root}},
        {{0, -1, 1}, {-half, root}}}},
  };
  for (const PhaseCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto cell = MakeCell(c.number, 1);
    VectorBase list, absent;
    StructureFactorOSKA* record = NewReflection(c.h[0], c.h[1], c.h[2]);
    list.add(record);
    ExpandReflections(list, absent, cell->operators_, cell->reciprocalBasis_, 3, true);
    const auto groups = IndexGroups(*record);
    ASSERT_EQ(groups.size(), c.phases.size());
    for (const auto& expected : c.phases) {
      // Equivalents come in no fixed order, so each expected one is found by value and its phase
      // is read at the same position.
      const auto found = std::find(groups.begin(), groups.end(), expected.first);
      ASSERT_NE(found, groups.end());
      const size_t e = static_cast<size_t>(found - groups.begin());
      EXPECT_NEAR(record->phases_[2 * e], expected.second[0], 1e-9);
      EXPECT_NEAR(record->phases_[2 * e + 1], expected.second[1], 1e-9);
    }
  }
}

TEST_F(ReflectionExpansion, InverseDFollowsTheMonoclinicReciprocalMetric) {
  // The non-right angle adds the cross term in h and l, which is the only thing telling 1 0 1 from
  // -1 0 1.
  const float beta = 100;
  auto cell = MakeCell(14, 1, {5, 6, 7, 90, beta, 90});
  const double sinBeta = std::sin(beta * M_PI / 180), cosBeta = std::cos(beta * M_PI / 180);
  // For 1 0 0, 1/d = a* = 1/(5 sin 100°) ≈ 0.2031.
  const double aStar = 1 / (5 * sinBeta), bStar = 1.0 / 6, cStar = 1 / (7 * sinBeta);
  const int cases[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {1, 0, 1}, {-1, 0, 1}, {2, 3, -4}};
  for (const auto& h : cases) {
    VectorBase list, absent;
    StructureFactorOSKA* record = NewReflection(h[0], h[1], h[2]);
    list.add(record);
    ExpandReflections(list, absent, cell->operators_, cell->reciprocalBasis_, 3, false);
    // d*^2 = h^2 a*^2 + k^2 b*^2 + l^2 c*^2 + 2 h l a* c* cos(beta*), cos(beta*) = -cos(beta)
    const double expected = std::sqrt(h[0] * h[0] * aStar * aStar + h[1] * h[1] * bStar * bStar +
                                      h[2] * h[2] * cStar * cStar - 2 * h[0] * h[2] * aStar * cStar * cosBeta);
    EXPECT_NEAR(record->invD_, expected, 1e-6) << h[0] << " " << h[1] << " " << h[2];
  }
}

TEST_F(ReflectionExpansion, EmptyOperatorListActsAsTheIdentity) {
  // With no operators, the input indices stand alone with stabiliser 1. On a cube of edge 5, 1 2 2
  // gives 1/d = sqrt(1 + 4 + 4)/5 = 0.6.
  auto cell = MakeCell({5, 5, 5, 90, 90, 90});
  VectorBase none, list, absent;
  StructureFactorOSKA* record = NewReflection(1, 2, 2);
  list.add(record);
  EXPECT_EQ(ExpandReflections(list, absent, none, cell->reciprocalBasis_, 3, true), 0);
  EXPECT_EQ(record->stabilizer_, 1);
  EXPECT_EQ(record->indices_, (std::vector<int>{1, 2, 2}));
  EXPECT_NEAR(record->invD_, 0.6, 1e-9);
}

}  // namespace
