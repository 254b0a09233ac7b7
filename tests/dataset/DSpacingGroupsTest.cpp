// Grouping by d spacing: the sorted walk must give exactly the groups of the
// plain rule (seeds in list order, membership against the seed alone).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dataset/DSpacingGroups.h"

namespace {

// The rule as stated, quadratic: take the seed at position i, move every
// later record within deltaD of it into its group, go on from position i.
DSpacingGrouping PlainGrouping(const std::vector<double>& d, double deltaD) {
  std::vector<size_t> list(d.size());
  for (size_t i = 0; i < d.size(); ++i) list[i] = i;
  DSpacingGrouping result;
  std::vector<size_t> isolatedInList;
  size_t i = 0;
  while (i < list.size()) {
    std::vector<size_t> group;
    for (size_t j = i + 1; j < list.size();) {
      if (std::fabs(d[list[i]] - d[list[j]]) < deltaD) {
        if (group.empty()) group.push_back(list[i]);
        group.push_back(list[j]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
    if (group.empty()) {
      ++i;
      continue;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    result.groups.push_back(group);
  }
  result.isolated = list;
  return result;
}

}  // namespace

TEST(DSpacingGroups, TableOfSmallCases) {
  struct Case {
    const char* name;
    std::vector<double> d;
    double deltaD;
    std::vector<size_t> isolated;
    std::vector<std::vector<size_t>> groups;
  };
  const Case cases[] = {
      {"no grouping with deltaD 0", {2.0, 2.0, 3.0}, 0.0, {0, 1, 2}, {}},
      {"negative deltaD", {2.0, 2.0}, -1.0, {0, 1}, {}},
      {"NaN deltaD", {2.0, 2.0}, std::nan(""), {0, 1}, {}},
      {"a pair 0.004 apart", {2.0, 3.0, 2.004}, 0.01, {1}, {{0, 2}}},
      {"chain: the third is too far from the seed", {2.0, 2.008, 2.016}, 0.01, {2}, {{0, 1}}},
      {"chain seeded in the middle takes both sides", {2.008, 2.0, 2.016}, 0.01, {}, {{0, 1, 2}}},
      {"partners in list order, groups in seed order",
       {5.0, 2.0, 5.001, 2.001, 4.999},
       0.01,
       {},
       {{0, 2, 4}, {1, 3}}},
      {"infinite d never groups", {HUGE_VAL, HUGE_VAL, 1.0}, 0.5, {0, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DSpacingGrouping result = GroupByDSpacing(c.d, c.deltaD);
    EXPECT_EQ(result.isolated, c.isolated);
    EXPECT_EQ(result.groups, c.groups);
  }
}

TEST(DSpacingGroups, SortedWalkEqualsThePlainRuleOnRandomLists) {
  std::mt19937 random(20261217);
  for (int trial = 0; trial < 200; ++trial) {
    const size_t n = 1 + random() % 300;
    std::uniform_real_distribution<double> spread(0.5, 0.5 + 0.02 * static_cast<double>(random() % 20 + 1));
    std::vector<double> d(n);
    for (size_t i = 0; i < n; ++i) {
      // Repeats of equal d, as an unmerged file has them.
      d[i] = (i > 0 && random() % 4 == 0) ? d[random() % i] : spread(random);
    }
    const double deltaD = 0.001 * static_cast<double>(random() % 12);
    const DSpacingGrouping fast = GroupByDSpacing(d, deltaD);
    const DSpacingGrouping plain = PlainGrouping(d, deltaD);
    ASSERT_EQ(fast.isolated, plain.isolated) << "trial " << trial;
    ASSERT_EQ(fast.groups, plain.groups) << "trial " << trial;
  }
}
