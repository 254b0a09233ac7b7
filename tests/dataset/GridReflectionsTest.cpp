// AddGridReflections: symmetry completion with absent observations taken
// out (groups kept consistent), and for intensity data the Patterson group
// with the forbidden and unobserved reflections of the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "DataSetTestSupport.h"

using namespace oska_test;

namespace {

const char kMonoclinicCell[] = "5 6 7 90 100 90";

// P 21/c (unique axis b): 0k0 with k odd and h0l with l odd are absent.
bool AbsentInP21c(int h, int k, int l) { return (h == 0 && l == 0 && k % 2 != 0) || (k == 0 && l % 2 != 0); }

// The orbit of (h k l) under the Laue group 2/m (unique axis b), as its
// smallest member.
std::array<int, 3> OrbitKey(int h, int k, int l) {
  const std::array<std::array<int, 3>, 4> members = {{{h, k, l}, {-h, k, -l}, {h, -k, l}, {-h, -k, -l}}};
  return *std::min_element(members.begin(), members.end());
}

std::array<int, 3> OrbitKey(const std::array<int, 3>& h) { return OrbitKey(h[0], h[1], h[2]); }

}  // namespace

TEST(GridReflections, StructureFactorAnalysisOnlyExpandsAndDropsAbsentObservations) {
  TempDir dir;
  const std::string blocks =
      "3\n"
      "1 0 0 10 0 1\n"
      "0 1 0 5 0 1\n"  // absent
      "0 2 0 7 0 1\n"
      "3\n"
      "2\n1 1 0 40 2\n0 3 0\n"  // loses its absent member
      "1\n0 5 0 20 4\n"         // absent as a whole: the group goes
      "1\n2 0 0 30 5\n"
      "2\n"
      "0 0 1\n"  // absent (h0l, l odd)
      "1 2 3\n";
  bool loaded = false;
  std::string messages;
  auto data =
      LoadDataFile(dir, "p21c.mem", MemFile(kMonoclinicCell, "14 1 8 8 8", "10 0", blocks), loaded, messages);
  ASSERT_TRUE(loaded) << messages;
  EXPECT_EQ(data->forbiddenCount_, 0);
  EXPECT_EQ(data->isolatedCount_, 2);
  EXPECT_EQ(data->groupSizes_, (std::vector<int>{1, 1}));
  EXPECT_EQ(data->groupCount_, 2);
  EXPECT_EQ(data->groupedCount_, 2);
  EXPECT_EQ(data->groupValues_, (std::vector<double>{40.0, 30.0}));
  EXPECT_EQ(data->groupInvSigmas_, (std::vector<double>{0.5, 0.2}));
  EXPECT_EQ(data->groupFlags_.size(), 2u);
  EXPECT_EQ(data->unobservedCount_, 1);
  ASSERT_TRUE(data->CountsMatchList());
  const std::vector<std::array<int, 3>> expected = {{1, 0, 0}, {0, 2, 0}, {1, 1, 0}, {2, 0, 0}, {1, 2, 3}};
  ASSERT_EQ(data->reflections_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(OwnIndices(*data, i), expected[i]) << i;
  EXPECT_NE(
      messages.find("4 reflections are systematically absent in P 21/c and are left out (1 groups with them).\n"),
      std::string::npos)
      << messages;

  // Completed records: (1 0 0) and (-1 0 0) are its equivalents; 1/d = 1 / (a sin beta).
  const StructureFactorOSKA& first = *data->Reflection(0);
  EXPECT_EQ(first.EquivalentCount(), 2u);
  EXPECT_NEAR(first.invD_, 1.0 / (5.0 * std::sin(100.0 * M_PI / 180.0)), 1e-6);
  EXPECT_EQ(first.flags_ & StructureFactor::kFriedelMateMissing, 0);
  EXPECT_EQ(data->cell_.number_, 14);
  EXPECT_EQ(data->ownGroupCell_.number_, 1);  // untouched in a MEM(F) analysis
}

TEST(GridReflections, IntensityAnalysisWorksInThePattersonGroupWithGridReflections) {
  TempDir dir;
  const std::string blocks =
      "3\n"
      "1 0 0 10 0 1\n"
      "1 1 1 10 0 1\n"
      "0 -2 0 10 0 1\n"
      "1\n2\n2 1 1 30 1\n1 2 1\n"
      "1\n"
      "0 1 2\n";
  bool loaded = false;
  std::string messages;
  auto data =
      LoadDataFile(dir, "i.mem", MemFile(kMonoclinicCell, "14 1 8 8 8", "10 0", blocks), loaded, messages, true);
  ASSERT_TRUE(loaded) << messages;
  EXPECT_EQ(data->cell_.number_, 10);
  EXPECT_STREQ(data->cell_.symbol_, "P 2/m");
  EXPECT_EQ(data->ownGroupCell_.number_, 14);
  EXPECT_STREQ(data->ownGroupCell_.symbol_, "P 21/c");
  ASSERT_TRUE(data->CountsMatchList());
  EXPECT_EQ(data->isolatedCount_, 3);
  EXPECT_EQ(data->groupSizes_, (std::vector<int>{2}));

  // Independent count over the grid's box |h|, |k|, |l| <= 8/2 - 1.
  std::set<std::array<int, 3>> allowed, forbidden;
  for (int h = -3; h <= 3; ++h)
    for (int k = -3; k <= 3; ++k)
      for (int l = -3; l <= 3; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        (AbsentInP21c(h, k, l) ? forbidden : allowed).insert(OrbitKey(h, k, l));
      }
  std::set<std::array<int, 3>> observed;
  const size_t observedEnd = static_cast<size_t>(data->FittedCount() + 1);  // the file's unobserved one too
  for (size_t i = static_cast<size_t>(data->forbiddenCount_); i < observedEnd; ++i) {
    observed.insert(OrbitKey(OwnIndices(*data, i)));
  }
  ASSERT_EQ(observed.size(), 6u);

  EXPECT_EQ(static_cast<size_t>(data->forbiddenCount_), forbidden.size());
  std::set<std::array<int, 3>> seenForbidden;
  for (size_t i = 0; i < static_cast<size_t>(data->forbiddenCount_); ++i) {
    const auto h = OwnIndices(*data, i);
    EXPECT_TRUE(AbsentInP21c(h[0], h[1], h[2])) << h[0] << " " << h[1] << " " << h[2];
    seenForbidden.insert(OrbitKey(h));
  }
  EXPECT_EQ(seenForbidden, forbidden);
  EXPECT_EQ(seenForbidden.count(OrbitKey(0, 1, 0)), 1u);
  EXPECT_EQ(seenForbidden.count(OrbitKey(0, 3, 0)), 1u);

  // Unobserved block: the file's reflection, then every allowed orbit of the
  // box that no observation covers, whatever equivalent it was recorded as.
  EXPECT_EQ(static_cast<size_t>(data->unobservedCount_), allowed.size() - (observed.size() - 1));
  std::set<std::array<int, 3>> generated;
  for (size_t i = observedEnd; i < data->reflections_.size(); ++i) {
    const auto key = OrbitKey(OwnIndices(*data, i));
    EXPECT_EQ(observed.count(key), 0u) << key[0] << " " << key[1] << " " << key[2];
    EXPECT_EQ(data->Reflection(i)->invSigma_, 0.0);
    generated.insert(key);
  }
  EXPECT_EQ(generated.size(), data->reflections_.size() - observedEnd);  // no orbit twice

  // Constraints and estimates are calculated from the Patterson density:
  // their equivalents are those of P 2/m, whose operations carry no
  // translation, so every phase factor is 1.
  std::vector<size_t> derived;
  for (size_t i = 0; i < static_cast<size_t>(data->forbiddenCount_); ++i) derived.push_back(i);
  for (size_t i = observedEnd; i < data->reflections_.size(); ++i) derived.push_back(i);
  for (size_t i : derived) {
    const StructureFactorOSKA& record = *data->Reflection(i);
    const auto h = OwnIndices(*data, i);
    std::set<std::array<int, 3>> orbit;
    for (const auto& member : std::array<std::array<int, 3>, 4>{
             {{h[0], h[1], h[2]}, {-h[0], h[1], -h[2]}, {h[0], -h[1], h[2]}, {-h[0], -h[1], -h[2]}}})
      orbit.insert(member);
    EXPECT_EQ(record.EquivalentCount(), orbit.size()) << h[0] << " " << h[1] << " " << h[2];
    for (size_t k = 0; k < record.phases_.size(); k += 2) {
      EXPECT_NEAR(record.phases_[k], 1.0, 1e-12) << h[0] << " " << h[1] << " " << h[2];
      EXPECT_NEAR(record.phases_[k + 1], 0.0, 1e-12) << h[0] << " " << h[1] << " " << h[2];
    }
  }
}
