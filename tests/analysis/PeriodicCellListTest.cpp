// The cell list finds every lattice image of every point within the radius,
// whatever the cell's shape and however the radius compares with the cell:
// checked against a sum over lattice translations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "analysis/PeriodicCellList.h"

namespace {

using Image = std::tuple<size_t, long, long, long>;  // point and its translation, rounded

std::set<Image> BruteForce(const CellGeometry& g, const std::vector<std::array<double, 3>>& points,
                           const double from[3], double radius) {
  std::set<Image> found;
  const int reach = 12;
  for (size_t p = 0; p < points.size(); ++p)
    for (int i = -reach; i <= reach; ++i)
      for (int j = -reach; j <= reach; ++j)
        for (int k = -reach; k <= reach; ++k) {
          const double d[3] = {points[p][0] + i - from[0], points[p][1] + j - from[1], points[p][2] + k - from[2]};
          if (CartesianLength(g, d) <= radius) found.insert({p, i, j, k});
        }
  return found;
}

TEST(PeriodicCellList, FindsEveryImageWithinTheRadius) {
  struct Case {
    const char* name;
    double cell[6];
    double radius;
    size_t expectedPoints;  // sets the largest number of bins
  };
  const Case cases[] = {
      {"cube larger than the radius", {10, 10, 10, 90, 90, 90}, 3.5, 60},
      {"cell smaller than the radius", {2.5, 3, 2, 90, 90, 90}, 3.5, 60},
      {"oblique cell", {5, 7, 4, 70, 110, 115}, 3.5, 60},
      {"hexagonal cell, small radius", {3.25, 3.25, 5.2, 90, 90, 120}, 0.1, 1000000},
      {"hexagonal cell, bins limited by the points", {3.25, 3.25, 5.2, 90, 90, 120}, 0.1, 10},
      {"long thin cell", {1.5, 1.5, 30, 90, 90, 90}, 4.0, 60},
      {"a single bin", {10, 10, 10, 90, 90, 90}, 3.5, 0},
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(-0.2, 1.2);  // points outside [0, 1) too
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellGeometry g;
    ASSERT_TRUE(MakeCellGeometry(c.cell, g));
    std::vector<std::array<double, 3>> points(60);
    for (auto& p : points) p = {uniform(random), uniform(random), uniform(random)};
    PeriodicCellList list(g, c.radius, c.expectedPoints);
    for (size_t p = 0; p < points.size(); ++p) list.Insert(points[p].data(), p);
    for (int query = 0; query < 20; ++query) {
      const double from[3] = {uniform(random), uniform(random), uniform(random)};
      std::set<Image> found;
      list.ForNear(from, [&](size_t p, const double image[3]) {
        const double d[3] = {image[0] - from[0], image[1] - from[1], image[2] - from[2]};
        if (CartesianLength(g, d) > c.radius) return;
        // The image is the point moved by a whole lattice translation.
        const double t[3] = {image[0] - points[p][0], image[1] - points[p][1], image[2] - points[p][2]};
        for (double v : t) EXPECT_NEAR(v, std::round(v), 1e-9);
        const bool fresh = found.insert({p, std::lround(t[0]), std::lround(t[1]), std::lround(t[2])}).second;
        EXPECT_TRUE(fresh);  // each image once
      });
      EXPECT_EQ(found, BruteForce(g, points, from, c.radius));
    }
  }
}

}  // namespace
