// The direction from stored products (one pass for the products, one for the
// combination) against the two-loop recursion written out on plain vectors.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "lbfgs/HistoryPasses.h"
#include "lbfgs/PairMemory.h"
#include "lbfgs/PairProducts.h"

namespace {

using Flat = std::vector<double>;

double FlatDot(const Flat& a, const Flat& b) {
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

// Points of a path and the gradients of a convex quadratic there, so every
// pair has s.y > 0; the gradient carries a term that differs from point to
// point, so no two pairs are alike.
Flat PointAt(int k, int n) {
  Flat x(n);
  for (int i = 0; i < n; ++i) x[i] = std::sin(0.37 * i + 1.3 * k) + 0.1 * k;
  return x;
}

Flat GradientAt(const Flat& x, int k) {
  Flat g(x.size());
  for (size_t i = 0; i < x.size(); ++i) g[i] = (1.0 + (i % 7)) * x[i] - std::cos(0.11 * i + 0.2 * k);
  return g;
}

// d = -H g by the textbook two-loop recursion over the pairs, oldest first.
Flat TwoLoop(const std::vector<Flat>& s, const std::vector<Flat>& y, const Flat& g) {
  const size_t m = s.size(), n = g.size();
  Flat q = g;
  std::vector<double> alpha(m);
  for (size_t j = m; j-- > 0;) {
    alpha[j] = FlatDot(s[j], q) / FlatDot(s[j], y[j]);
    for (size_t i = 0; i < n; ++i) q[i] -= alpha[j] * y[j][i];
  }
  const double gamma = FlatDot(s[m - 1], y[m - 1]) / FlatDot(y[m - 1], y[m - 1]);
  for (double& v : q) v *= gamma;
  for (size_t j = 0; j < m; ++j) {
    const double beta = FlatDot(y[j], q) / FlatDot(s[j], y[j]);
    for (size_t i = 0; i < n; ++i) q[i] += (alpha[j] - beta) * s[j][i];
  }
  for (double& v : q) v = -v;
  return q;
}

Flat FlatOf(const VectorXDMP& v) {
  Flat flat(v.Length());
  v.CopyTo(flat.data());
  return flat;
}

// The minimiser's use of the passes: a pair per step after the first point,
// then (optionally after the gradient alone changed) the direction.
struct History {
  History(int history, const std::vector<int>& split) {
    for (VectorXDMP* v : {&x, &xp, &g, &gp, &d})
      for (int length : split) v->AppendOwned(length);
    EXPECT_TRUE(memory.Allocate(x, 2 * history));
    for (int j = 0; j < history; ++j) {
      s.emplace_back(new VectorXDMP);
      y.emplace_back(new VectorXDMP);
      memory.View(2 * j, *s.back());
      memory.View(2 * j + 1, *y.back());
    }
    pairs.Build(s, y);
    products.Resize(history);
    sums.assign(static_cast<size_t>(history) * PairProducts::kPairSums, 0.0);
    yCoefficients.assign(history, 0.0);
    sCoefficients.assign(history, 0.0);
  }

  // Steps 1 .. steps from point 0; returns the plain pairs kept, oldest first.
  void Walk(int steps, std::vector<Flat>& sFlat, std::vector<Flat>& yFlat) {
    const int n = static_cast<int>(x.Length()), m = products.History();
    Flat previous = PointAt(0, n), previousGradient = GradientAt(previous, 0);
    xp.CopyFrom(previous.data());
    gp.CopyFrom(previousGradient.data());
    for (int k = 1; k <= steps; ++k) {
      const Flat point = PointAt(k, n), gradient = GradientAt(point, k);
      x.CopyFrom(point.data());
      g.CopyFrom(gradient.data());
      newest = (k - 1) % m;
      kept = std::min(k, m);
      NewPairAndProducts(pairs, newest, kept, x, xp, g, gp, sums.data());
      products.RecordNewPair(newest, kept, sums.data());
      Flat sk(n), yk(n);
      for (int i = 0; i < n; ++i) {
        sk[i] = point[i] - previous[i];
        yk[i] = gradient[i] - previousGradient[i];
      }
      sFlat.push_back(sk);
      yFlat.push_back(yk);
      previous = point;
      previousGradient = gradient;
    }
    if (static_cast<int>(sFlat.size()) > m) {
      sFlat.erase(sFlat.begin(), sFlat.end() - m);
      yFlat.erase(yFlat.begin(), yFlat.end() - m);
    }
  }

  void ChangeGradient(const Flat& gradient) {
    g.CopyFrom(gradient.data());
    GradientProducts(pairs, kept, g, sums.data());
    products.RecordGradient(kept, sums.data());
  }

  double Direction() {
    const double gCoefficient = products.Direction(newest, kept, yCoefficients.data(), sCoefficients.data());
    return CombineThenDot(d, gCoefficient, g, pairs, kept, yCoefficients.data(), sCoefficients.data());
  }

  VectorXDMP x, xp, g, gp, d;
  PairMemory memory;
  std::vector<std::unique_ptr<VectorXDMP>> s, y;
  PairSegments pairs;
  PairProducts products;
  std::vector<double> sums, yCoefficients, sCoefficients;
  int newest = 0, kept = 0;
};

struct DirectionCase {
  const char* name;
  int history, steps;
  bool gradientChanges;  // the objective changed after the last pair
};

}  // namespace

TEST(HistoryPasses, DirectionIsTheTwoLoopRecursion) {
  const std::vector<int> split = {5, 0, 300, 1, 257, 40};  // tiles cut by segment ends
  const DirectionCase cases[] = {
      {"one pair", 4, 1, false},           {"history filling", 4, 3, false}, {"ring wrapped twice", 4, 9, false},
      {"a single kept pair", 1, 5, false}, {"gradient changed", 5, 8, true},
  };
  for (const DirectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    History h(c.history, split);
    std::vector<Flat> s, y;
    h.Walk(c.steps, s, y);
    const int n = static_cast<int>(h.x.Length());
    // The pair pass moved the start of the next search on.
    EXPECT_EQ(FlatOf(h.xp), FlatOf(h.x));
    EXPECT_EQ(FlatOf(h.gp), FlatOf(h.g));
    EXPECT_EQ(FlatOf(*h.s[h.newest]), s.back());
    EXPECT_EQ(FlatOf(*h.y[h.newest]), y.back());
    Flat g = FlatOf(h.g);
    if (c.gradientChanges) {
      g = GradientAt(PointAt(c.steps + 3, n), c.steps + 7);
      h.ChangeGradient(g);
    }
    const double slope = h.Direction();
    const Flat expected = TwoLoop(s, y, g), d = FlatOf(h.d);
    double scale = 0.0;
    for (double v : expected) scale = std::max(scale, std::fabs(v));
    for (int i = 0; i < n; ++i) ASSERT_NEAR(d[i], expected[i], 1e-12 * scale) << "element " << i;
    EXPECT_NEAR(slope, FlatDot(g, expected), 1e-12 * std::fabs(FlatDot(g, expected)));
    EXPECT_LT(slope, 0.0);  // downhill on a convex function
  }
}

// The engine's blocks are whole tiles and one per thread: neither their
// number nor the team may change a bit of the direction or its slope.
TEST(HistoryPasses, DirectionDoesNotDependOnThreadsOrASplitIntoWholeTiles) {
  const int tile = VectorXDMP::kTileLength;
  const int n = 90 * tile + 37;  // long enough for a full team, chunks cut by segment ends
  const std::vector<std::vector<int>> splits = {{n},
                                                {30 * tile, n - 30 * tile},
                                                {10 * tile, 0, 45 * tile, n - 55 * tile},
                                                {17 * tile, 17 * tile, n - 34 * tile}};
  const int saved = omp_get_max_threads();
  std::vector<Flat> directions;
  std::vector<double> slopes;
  const int teams[] = {1, 3, 8, 8, 2};  // with the splits in turn
  for (size_t run = 0; run < std::size(teams); ++run) {
    omp_set_num_threads(teams[run]);
    History h(6, splits[run % splits.size()]);
    std::vector<Flat> s, y;
    h.Walk(9, s, y);
    slopes.push_back(h.Direction());
    directions.push_back(FlatOf(h.d));
  }
  omp_set_num_threads(saved);
  for (size_t k = 1; k < directions.size(); ++k) {
    EXPECT_TRUE(directions[k] == directions[0]) << "run " << k;
    EXPECT_EQ(slopes[k], slopes[0]) << "run " << k;
  }
}

TEST(PairMemory, ViewsAreSeparateVectorsOfThePatternAndKeptWhileItFits) {
  VectorXDMP pattern;
  for (int length : {3, 0, 17}) pattern.AppendOwned(length);
  PairMemory memory;
  ASSERT_TRUE(memory.Allocate(pattern, 3));
  std::vector<VectorXDMP> views(3);
  for (int j = 0; j < 3; ++j) {
    memory.View(j, views[j]);
    ASSERT_TRUE(views[j].IsCompatible(pattern));
    const Flat fill(static_cast<size_t>(pattern.Length()), j + 0.5);
    views[j].CopyFrom(fill.data());
  }
  for (int j = 0; j < 3; ++j) EXPECT_EQ(FlatOf(views[j]), Flat(static_cast<size_t>(pattern.Length()), j + 0.5));
  EXPECT_TRUE(memory.Holds(pattern, 3));
  EXPECT_FALSE(memory.Holds(pattern, 4));
  VectorXDMP other;
  other.AppendOwned(20);
  EXPECT_FALSE(memory.Holds(other, 3));
  ASSERT_TRUE(memory.Allocate(other, 2));
  EXPECT_TRUE(memory.Holds(other, 2));
}
