/*
 * Checks the segmented vector kernels of the L-BFGS code against plain loops over flat copies of
 * the same numbers: reductions, updates including aliased operands, and the fused steps of the
 * two-loop recursion. Every test builds its operands through Vectors, so all vectors share one
 * segmentation, and reads results back through Flat. Exact comparisons are used where each element
 * is a single rounding; sums are compared with a tolerance, because their order of addition
 * differs from FlatDot's. The last two tests demand identical bits from the reductions for any
 * OpenMP thread count and for any split of a vector into whole tiles.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <utility>
#include <vector>

#include "lbfgs/SegmentedOperations.h"

namespace {

// Three vectors on the same uneven segmentation (with an empty segment and
// segments not multiples of the unrolling), filled with fixed data.
struct Vectors {
  // All three vectors get the same segment list, so any pair of them is compatible; the default
  // lengths total 62 elements and include an empty segment and a segment of length 1.
  explicit Vectors(std::vector<int> segmentLengths = {5, 0, 17, 1, 33, 6}) : lengths(std::move(segmentLengths)) {
    for (VectorXDMP* v : {&a, &b, &c})
      for (int length : lengths) v->AppendOwned(length);
    // Length is the sum of the segment lengths, so the flat arrays line up element for element
    // with the segmented vectors.
    const int n = static_cast<int>(a.Length());
    fa.resize(n);
    fb.resize(n);
    fc.resize(n);
    for (int i = 0; i < n; ++i) {
      fa[i] = std::sin(1.0 + i);
      // The factor i % 5 - 2 is zero whenever i % 5 == 2, so b holds exact zeros, for example at i
      // = 2 and i = 7.
      fb[i] = std::cos(0.3 * i) * (i % 5 - 2);
      // c is strictly positive and decreasing, with c[0] = 1 and c[3] = 0.25.
      fc[i] = 1.0 / (1.0 + i);
    }
    // CopyFrom fills the segments in order from one flat array, so element i of a is fa[i]
    // whatever the segmentation.
    a.CopyFrom(fa.data());
    b.CopyFrom(fb.data());
    c.CopyFrom(fc.data());
  }
  std::vector<int> lengths;
  VectorXDMP a, b, c;
  std::vector<double> fa, fb, fc;
};

// This is the reference sum, added strictly left to right; the segmented kernels may add in
// another order, hence the 1e-13 tolerances wherever it is used.
double FlatDot(const std::vector<double>& u, const std::vector<double>& v) {
  double sum = 0.0;
  for (size_t i = 0; i < u.size(); ++i) sum += u[i] * v[i];
  return sum;
}

std::vector<double> Flat(const VectorXDMP& v) {
  std::vector<double> flat(v.Length());
  v.CopyTo(flat.data());
  return flat;
}

// The per-element tolerance of 1e-14 allows for a different rounding in the kernels. ASSERT_EQ
// returns only from this helper, so a size mismatch skips the element loop but not the rest of the
// calling test.
void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-14);
}

}  // namespace

TEST(SegmentedOperations, ReductionsMatchThePlainSums) {
  Vectors v;
  EXPECT_NEAR(Dot(v.a, v.b), FlatDot(v.fa, v.fb), 1e-13);
  double normA = 0.0, normB = 0.0;
  NormPair(v.a, v.b, normA, normB);
  EXPECT_NEAR(normA, std::sqrt(FlatDot(v.fa, v.fa)), 1e-13);
  EXPECT_NEAR(normB, std::sqrt(FlatDot(v.fb, v.fb)), 1e-13);
  // With both arguments the same vector, the two norms must be equal bit for bit, not just close.
  NormPair(v.a, v.a, normA, normB);  // the same vector twice
  EXPECT_EQ(normA, normB);
}

TEST(SegmentedOperations, UpdatesMatchThePlainLoops) {
  Vectors v;
  const size_t n = v.fa.size();
  std::vector<double> expected(n);

  // Going by the expected values, AddScaled(d, x, alpha, y) sets d = x + alpha y.
  AddScaled(v.c, v.a, -0.5, v.b);
  for (size_t i = 0; i < n; ++i) expected[i] = v.fa[i] - 0.5 * v.fb[i];
  ExpectNear(Flat(v.c), expected);

  // Here the destination is also the first operand, so the kernel must read each element before
  // overwriting it.
  AddScaled(v.c, v.c, 2.0, v.a);  // in place
  for (size_t i = 0; i < n; ++i) expected[i] += 2.0 * v.fa[i];
  ExpectNear(Flat(v.c), expected);

  Negate(v.c, v.a);
  Scale(v.c, 3.0);
  for (size_t i = 0; i < n; ++i) expected[i] = -3.0 * v.fa[i];
  ExpectNear(Flat(v.c), expected);

  // A copy involves no arithmetic, so exact equality is required.
  Copy(v.c, v.b);
  EXPECT_EQ(Flat(v.c), v.fb);

  // The second pair copies b onto itself, and b must come out unchanged.
  CopyTwo(v.c, v.a, v.b, v.b);  // the second pair is the same vector
  EXPECT_EQ(Flat(v.c), v.fa);
  EXPECT_EQ(Flat(v.b), v.fb);
}

TEST(SegmentedOperations, TwoLoopStepsMatchThePlainFormulas) {
  Vectors v;
  const size_t n = v.fa.size();
  // s := x - xp, y := g - gp with x = a, xp = c, g = b, gp = a
  VectorXDMP s, y;
  s.AllocateLike(v.a);
  y.AllocateLike(v.a);
  double ys = 0.0, yy = 0.0;
  // Going by the flat loops below, CorrectionPair forms s = x - xp and y = g - gp and returns y.s
  // and y.y. Each element is a single subtraction, so s and y are compared exactly.
  CorrectionPair(s, y, v.a, v.c, v.b, v.a, ys, yy);
  std::vector<double> fs(n), fy(n);
  for (size_t i = 0; i < n; ++i) {
    fs[i] = v.fa[i] - v.fc[i];
    fy[i] = v.fb[i] - v.fa[i];
  }
  EXPECT_EQ(Flat(s), fs);
  EXPECT_EQ(Flat(y), fy);
  EXPECT_NEAR(ys, FlatDot(fy, fs), 1e-13);
  EXPECT_NEAR(yy, FlatDot(fy, fy), 1e-13);

  // d := -b with s.d; then d := (d - 0.7 y) * 1.5 with y.d; then without a dot
  double product = NegateThenDot(v.c, v.b, s);
  std::vector<double> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = -v.fb[i];
  EXPECT_EQ(Flat(v.c), d);
  EXPECT_NEAR(product, FlatDot(fs, d), 1e-13);
  // Exact equality with Dot requires NegateThenDot to sum in the same pattern as the plain dot.
  EXPECT_EQ(product, Dot(s, v.c));  // same summation pattern as the plain dot

  // The expected update is d = (d - 0.7 y) * 1.5, with the dot taken against y afterwards;
  // elements are compared with a tolerance because the rounding may differ.
  product = UpdateThenDot(v.c, -0.7, y, 1.5, &y);
  for (size_t i = 0; i < n; ++i) d[i] = (d[i] - 0.7 * fy[i]) * 1.5;
  ExpectNear(Flat(v.c), d);
  EXPECT_EQ(product, Dot(y, v.c));

  // With a null pointer for the dot operand, the update is still applied and the returned product
  // is 0.0.
  EXPECT_EQ(UpdateThenDot(v.c, 2.0, s, 1.0, nullptr), 0.0);
  for (size_t i = 0; i < n; ++i) d[i] += 2.0 * fs[i];
  ExpectNear(Flat(v.c), d);
}

TEST(SegmentedOperations, ReductionsAreBitwiseEqualForAnyThreadCount) {
  // The segments total 20358 elements, enough for every team size tried below to split the work,
  // and they include an empty segment.
  Vectors v({5000, 0, 17, 12001, 3333, 7});
  // The thread count is restored afterwards so that later tests run with the usual setting.
  const int saved = omp_get_max_threads();
  std::vector<double> dots, norms;
  for (int threads : {1, 2, 3, 5, 8, 16}) {
    omp_set_num_threads(threads);
    dots.push_back(Dot(v.a, v.b));
    double na = 0.0, nb = 0.0;
    NormPair(v.a, v.b, na, nb);
    norms.push_back(nb);
  }
  omp_set_num_threads(saved);
  for (size_t i = 1; i < dots.size(); ++i) {
    EXPECT_EQ(dots[i], dots[0]);
    EXPECT_EQ(norms[i], norms[0]);
  }
}

// The engine's blocks are whole tiles of the concatenated channel; however
// many there are, every reduction must give the same bits.
TEST(SegmentedOperations, ReductionsDoNotDependOnASplitIntoWholeTiles) {
  const int tile = VectorXDMP::kTileLength;
  // The extra 37 elements leave a partial tile at the end, while every boundary in the splits
  // below falls on a whole tile.
  const int n = 80 * tile + 37;  // long enough for a full team
  // Each split sums to n; the third split contains an empty segment.
  const std::vector<std::vector<int>> splits = {
      {n},
      {30 * tile, n - 30 * tile},
      {10 * tile, 0, 45 * tile, n - 55 * tile},
      {10 * tile, 10 * tile, 10 * tile, 10 * tile, 10 * tile, 10 * tile, 10 * tile, n - 70 * tile}};
  std::vector<std::vector<double>> results;
  for (const std::vector<int>& split : splits) {
    Vectors v(split);
    std::vector<double> r;
    r.push_back(Dot(v.a, v.b));
    double na = 0.0, nb = 0.0;
    NormPair(v.a, v.b, na, nb);
    r.push_back(na);
    r.push_back(nb);
    VectorXDMP s, y;
    s.AllocateLike(v.a);
    y.AllocateLike(v.a);
    double ys = 0.0, yy = 0.0;
    CorrectionPair(s, y, v.a, v.c, v.b, v.a, ys, yy);
    r.push_back(ys);
    r.push_back(yy);
    r.push_back(NegateThenDot(v.c, v.b, s));
    r.push_back(UpdateThenDot(v.c, -0.7, y, 1.5, &y));
    results.push_back(r);
  }
  // Vector equality compares each double exactly, so one differing bit in any of the seven results
  // fails that split.
  for (size_t k = 1; k < results.size(); ++k) EXPECT_TRUE(results[k] == results[0]) << "split " << k;
}
