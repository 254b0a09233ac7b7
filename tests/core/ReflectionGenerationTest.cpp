// GenerateReflections, RemoveObserved and the 1/d order of reflection lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CellTestSupport.h"
#include "core/ReflectionSymmetry.h"

using oska_test::IndexGroups;
using oska_test::MakeCell;
using oska_test::NewReflection;

namespace {

class ReflectionGeneration : public ::testing::Test {
protected:
  // Tables must be loaded; otherwise the ASSERT ends the test before its body.
  void SetUp() override { ASSERT_TRUE(oska_test::SpaceGroupTablesReady()); }
};

// The cast assumes every element of the list is a StructureFactor.
StructureFactor* At(const VectorBase& list, size_t i) { return static_cast<StructureFactor*>(list[i]); }

// Absent means ExpandReflections moved the single record to the absent list and returned 1.
bool IsAbsent(const UnitCell& cell, int h, int k, int l) {
  VectorBase list, absent;
  list.add(NewReflection(h, k, l));
  return ExpandReflections(list, absent, cell.operators_, cell.reciprocalBasis_, 3, false) == 1;
}

struct GenerationCase {
  const char* what;
  int number, setting;
  // Largest |h|, |k| and |l| of the index box.
  int bounds[3];
  // When true, only h >= 0 is generated.
  bool halfSpace;
};

TEST_F(ReflectionGeneration, EachIndependentReflectionOfTheBoxExactlyOnce) {
  const GenerationCase cases[] = {
      {"P 1, half space", 1, 1, {2, 2, 2}, true},
      {"P 1, full box", 1, 1, {2, 1, 2}, false},
      {"P -1, half space", 2, 1, {3, 2, 2}, true},
      {"P 21/c", 14, 1, {3, 3, 3}, true},
      {"C 2/m", 12, 1, {3, 3, 2}, true},
      {"P 61", 169, 1, {3, 3, 7}, true},
      {"R -3 m hexagonal", 166, 1, {3, 3, 6}, true},
      {"F d -3 m origin 2", 227, 2, {5, 5, 5}, true},
  };
  for (const GenerationCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto cell = MakeCell(c.number, c.setting);
    VectorBase out;
    // This stale record must not survive, since the output is replaced rather than appended to.
    out.add(NewReflection(9, 9, 9));  // replaced by the generated list
    StructureFactorOSKA templ;
    // Limits of 0 apply no resolution cut, so every allowed reflection of the box must come back.
    GenerateReflections(out, templ, cell->operators_, cell->reciprocalBasis_, c.bounds, c.halfSpace, 0, 0);
    ASSERT_FALSE(out.empty());
    for (size_t i = 0; i < out.size(); ++i) {
      const auto groups = IndexGroups(*At(out, i));
      EXPECT_GE(groups[0][0], c.halfSpace ? 0 : -c.bounds[0]);
      EXPECT_NE(groups[0], (std::array<int, 3>{0, 0, 0}));
      if (i > 0) {
        EXPECT_LE(At(out, i - 1)->invD_, At(out, i)->invD_);
      }
    }
    // Each hkl of the box must sit among the equivalents of exactly one record if allowed, and of
    // none if absent. Duplicates through equivalents are caught this way.
    const int low0 = c.halfSpace ? 0 : -c.bounds[0];
    for (int h = low0; h <= c.bounds[0]; ++h)
      for (int k = -c.bounds[1]; k <= c.bounds[1]; ++k)
        for (int l = -c.bounds[2]; l <= c.bounds[2]; ++l) {
          if (h == 0 && k == 0 && l == 0) continue;
          const std::array<int, 3> hkl = {h, k, l};
          int holders = 0;
          for (size_t i = 0; i < out.size(); ++i) {
            const auto groups = IndexGroups(*At(out, i));
            holders += static_cast<int>(std::count(groups.begin(), groups.end(), hkl));
          }
          const int expected = IsAbsent(*cell, h, k, l) ? 0 : 1;
          ASSERT_EQ(holders, expected) << h << " " << k << " " << l;
        }
  }
}

TEST_F(ReflectionGeneration, ClonesTheTemplateAndAppliesTheResolutionLimits) {
  auto cell = MakeCell(221, 1, {4, 4, 4, 90, 90, 90});  // P m -3 m
  StructureFactorOSKA templ;
  templ.fObs_[0] = 7;
  templ.invSigma_ = 2;
  const int bounds[3] = {4, 4, 4};
  VectorBase all, limited;
  GenerateReflections(all, templ, cell->operators_, cell->reciprocalBasis_, bounds, true, 0, 0);
  // d >= 1 angstrom and 1/d >= 0.5: (2 0 0) at 0.5 stays, (1 1 1) at 0.433 goes.
  GenerateReflections(limited, templ, cell->operators_, cell->reciprocalBasis_, bounds, true, 1.0, 0.5);
  ASSERT_FALSE(limited.empty());
  ASSERT_LT(limited.size(), all.size());
  for (size_t i = 0; i < limited.size(); ++i) {
    // Each record must be of the template's own type and carry its fObs_ and invSigma_.
    const auto* record = dynamic_cast<const StructureFactorOSKA*>(At(limited, i));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->fObs_[0], 7);
    EXPECT_EQ(record->invSigma_, 2);
    EXPECT_GE(record->invD_, 0.5 - 1e-12);
    EXPECT_LE(record->invD_, 1.0 + 1e-12);
  }
  EXPECT_NEAR(At(limited, 0)->invD_, 0.5, 1e-12);
  EXPECT_NEAR(At(limited, limited.size() - 1)->invD_, 1.0, 1e-12);
}

TEST_F(ReflectionGeneration, RemoveObservedMatchesAnyRecordedEquivalentOfTheSameD) {
  // In P m -3 m, 2 2 1 and 3 0 0 share d but are not equivalent.
  auto cell = MakeCell(221, 1, {4, 4, 4, 90, 90, 90});
  const int bounds[3] = {3, 3, 3};
  StructureFactorOSKA templ;
  VectorBase generated, observed, absent;
  GenerateReflections(generated, templ, cell->operators_, cell->reciprocalBasis_, bounds, true, 0, 0);
  observed.add(NewReflection(-2, 1, -2));  // an equivalent of 2 2 1
  observed.add(NewReflection(0, 0, -1));   // an equivalent of 1 0 0
  observed.add(NewReflection(0, -3, 0));   // an equivalent of 3 0 0, same d as 2 2 1
  // Expanding first gives the observed records their equivalents and 1/d.
  ExpandReflections(observed, absent, cell->operators_, cell->reciprocalBasis_, 3, false);
  const size_t before = generated.size();

  auto holds = [&](const std::array<int, 3>& hkl) {
    for (size_t i = 0; i < generated.size(); ++i) {
      const auto groups = IndexGroups(*At(generated, i));
      if (std::find(groups.begin(), groups.end(), hkl) != groups.end()) return true;
    }
    return false;
  };
  ASSERT_TRUE(holds({2, 2, 1}));
  ASSERT_TRUE(holds({1, 0, 0}));
  ASSERT_TRUE(holds({3, 0, 0}));
  // Whichever of 2 2 1 and 3 0 0 is met first, the walk must go past the
  // other observation of the same d.
  EXPECT_EQ(RemoveObserved(generated, observed, cell->operators_, cell->reciprocalBasis_, 3), 3);
  EXPECT_EQ(generated.size(), before - 3);
  EXPECT_FALSE(holds({2, 2, 1}));
  EXPECT_FALSE(holds({1, 0, 0}));
  EXPECT_FALSE(holds({3, 0, 0}));
  EXPECT_TRUE(holds({1, 1, 0}));
  EXPECT_TRUE(holds({3, 1, 0}));
  // The observed list keeps its records and its order.
  ASSERT_EQ(observed.size(), 3u);
  EXPECT_EQ(At(observed, 0)->indices_[0], -2);
}

// The h index doubles as a tag holding the input position.
StructureFactor* Tagged(double invD, int tag) {
  StructureFactor* record = NewReflection(tag, 0, 0);
  record->invD_ = invD;
  return record;
}

std::vector<int> Tags(const VectorBase& list) {
  std::vector<int> tags;
  for (size_t i = 0; i < list.size(); ++i) tags.push_back(At(list, i)->indices_[0]);
  return tags;
}

TEST(ReflectionOrder, EqualValuesFollowTheMergeFromBothEnds) {
  struct Case {
    std::vector<double> values;
    std::vector<int> order;  // tags (input positions) after sorting
  };
  // The exact order among equal keys is pinned, and it is not the input order. Two equal values
  // come back swapped, and in the last case the 0.2s come out as 3, 1 and the 0.5s as 2, 0.
  const Case cases[] = {
      {{1, 1}, {1, 0}},
      {{1, 1, 1}, {2, 0, 1}},
      {{3, 1, 2}, {1, 2, 0}},
      {{0.5, 0.2, 0.5, 0.2}, {3, 1, 2, 0}},
  };
  for (const Case& c : cases) {
    VectorBase list;
    for (size_t i = 0; i < c.values.size(); ++i) list.add(Tagged(c.values[i], static_cast<int>(i)));
    SortByInvD(list);
    EXPECT_EQ(Tags(list), c.order);
  }
}

TEST(ReflectionOrder, SortsLongListsAndKeepsEveryRecord) {
  VectorBase list, keep;
  // Fixed seed; only 50 distinct values over 1000 records force many ties.
  std::srand(7);
  for (int i = 0; i < 1000; ++i) list.add(Tagged((std::rand() % 50) * 0.01, i));
  // keep shares the records, raising each count to 2. If every count is still 2 after sorting, the
  // sort neither retained nor released any record.
  keep = list;
  SortByInvD(list);
  ASSERT_EQ(list.size(), 1000u);
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LE(At(list, i - 1)->invD_, At(list, i)->invD_);
  auto tags = Tags(list);
  std::sort(tags.begin(), tags.end());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(tags[i], i);
  for (size_t i = 0; i < keep.size(); ++i) EXPECT_EQ(keep[i]->refCount_, 2);
}

}  // namespace
