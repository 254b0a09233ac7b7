// Weights, constraint values, entropy values and final statistics in
// cases whose results are known in closed form.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineRun.h"

using namespace engine_test;

namespace {

DataSetRecipe Basic(int groups) {
  DataSetRecipe recipe;
  recipe.group = "P-1";
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 10;
  recipe.atoms = {{0.1, 0.2, 0.3, 6, 1}, {0.3, 0.1, 0.4, 8, 1}};
  recipe.maxIndex = 3;
  recipe.groupsOfTwo = groups;
  return recipe;
}

TEST(Weights, PowerZeroGivesUnitWeightsAndGroupsShareTheirMean) {
  PreparedEngine unit(Basic(2), 2, 2);
  const ReflectionSet& r = unit->refl_;
  for (int j = 0; j < r.FittedCount(); ++j) EXPECT_DOUBLE_EQ(r.weight[static_cast<size_t>(j)], 1.0);
  EXPECT_DOUBLE_EQ(unit.settings.weightParams_[2], 1.0);

  PreparedEngine weighted(Basic(3), 2, 2, [](MEMSettings& s) {
    s.weightD_ = 0.8;
    s.weightM_ = 0.5;
  });
  const ReflectionSet& w = weighted->refl_;
  double sum = 0.0;
  for (int j = w.FirstIsolated(); j < w.FirstGrouped(); ++j) sum += w.weight[static_cast<size_t>(j)];
  for (int g = 0; g < w.groupCount; ++g) {
    const size_t first = static_cast<size_t>(w.FirstGrouped() + 2 * g);
    EXPECT_DOUBLE_EQ(w.weight[first], w.weight[first + 1]);
    sum += w.weight[first];
  }
  EXPECT_NEAR(sum / (w.isolatedCount + w.groupCount), 1.0, 1e-12);
  // W = d^0.8 m^0.5 before normalisation: the ratio of two isolated weights.
  const size_t a = static_cast<size_t>(w.FirstIsolated()), b = a + 1;
  const double expected =
      std::pow(w.invD[a] / w.invD[b], -0.8) *
      std::sqrt(static_cast<double>(w.Multiplicity(static_cast<int>(a))) / w.Multiplicity(static_cast<int>(b)));
  EXPECT_NEAR(w.weight[a] / w.weight[b], expected, 1e-12);
}

// A Wilson-like set: |F|^2 = 100 exp(-2 B t) with t = (1/d)^2 / 4.
MEMEngineState& WilsonSet(MEMEngineState& e, MEMSettings& s, double B, double tStep, int count, bool withGroup) {
  DefaultSettings(s);
  e.in_.settings = &s;
  e.in_.centricity = 2;
  ReflectionSet& r = e.in_.reflections;
  for (int j = 0; j < count; ++j) {
    const double t = 0.01 + tStep * j, invD = 2.0 * std::sqrt(t);
    r.Append({j + 1, 0, 0, -j - 1, 0, 0}, {1, 0, 1, 0}, false, invD, 10.0 * std::exp(-B * t), 0.0, 1.0);
  }
  r.isolatedCount = count;
  if (withGroup) {  // a group far outside the isolated range
    const double t = 0.01 + tStep * count * 3, invD = 2.0 * std::sqrt(t);
    r.Append({50, 0, 0, -50, 0, 0}, {1, 0, 1, 0}, false, invD, 0, 0, 1.0);
    r.groupCount = 1;
    r.groupedCount = 1;
    r.groupSizes = {1};
    r.groupValues = {10.0 * std::exp(-B * t)};
    r.groupInvSigmas = {1.0};
  }
  r.PrepareWorkArrays();
  return e;
}

TEST(Weights, AutomaticFitFindsTheWilsonSlopeAndSurvivesBinEdges) {
  for (double step : {0.01, 0.05, 0.1}) {  // (tmax - tmin) / 0.1 an integer for 0.1 and 0.05
    for (bool group : {false, true}) {
      MEMEngineState e;
      MEMSettings s;
      WilsonSet(e, s, 3.0, step, 21, group);
      e.FitAutoWeights();
      EXPECT_NEAR(s.weightParams_[0], -3.0, 0.15) << step << " " << group;
      EXPECT_EQ(s.weightParams_[1], 0.0);
      EXPECT_NEAR(s.weightParams_[2], std::log(10.0), 0.1);
    }
  }
  MEMEngineState empty;
  MEMSettings s;
  WilsonSet(empty, s, 3.0, 0.01, 0, false);
  s.weightParams_ = {{-7.0, -8.0, 0.0, 0.5}};
  empty.FitAutoWeights();  // no isolated reflection: nothing to fit
  EXPECT_EQ(s.weightParams_[0], -7.0);
  EXPECT_EQ(s.weightParams_[1], -8.0);
}

TEST(Weights, AutomaticFitOverAnAbsurdRangeStaysBounded) {
  // A step of 1e9 in (1/d)^2/4, as a cell of 1e-5 angstroms would give:
  // bins sized from the data would overflow an int and exhaust memory.
  for (double step : {1e9, 1e300}) {
    MEMEngineState e;
    MEMSettings s;
    WilsonSet(e, s, 0.0, step, 3, true);
    e.FitAutoWeights();
    EXPECT_LE(s.weightParams_[0], 0.0) << step;
  }
}

TEST(Weights, RefitFromTheEntropyGradientKeepsNonPositiveExponentsAndUnitMean) {
  PreparedEngine run(Basic(2), 1, 2, [](MEMSettings& s) { s.weightD_ = -2.0; });
  MEMEngineState& e = *run;
  const double base = e.in_.f000Plus / static_cast<double>(e.cellVoxelCount_);
  // x^2 = m rho of a structured density, so that the entropy gradient varies.
  for (size_t t = 0; t < e.threads_.size(); ++t) {
    ThreadData* b = e.threads_[t];
    for (int i = 0; i < b->voxelCount_; ++i)
      b->varPlus_.p_[i] = std::sqrt(b->multiplicity_[static_cast<size_t>(i)] * base *
                                    (1.0 + 0.5 * Noise(static_cast<unsigned>(b->firstVoxel_ + i))));
  }
  e.RefitAutoWeights();
  const MEMSettings& s = run.settings;
  EXPECT_LE(s.weightParams_[0], 0.0);
  EXPECT_LE(s.weightParams_[1], 0.0);
  EXPECT_TRUE(std::isfinite(s.weightParams_[2]));
  const ReflectionSet& r = e.refl_;
  double sum = 0.0;
  for (int j = r.FirstIsolated(); j < r.FirstGrouped(); ++j) {
    EXPECT_TRUE(std::isfinite(r.weight[static_cast<size_t>(j)]));
    sum += r.weight[static_cast<size_t>(j)];
  }
  for (int g = 0; g < r.groupCount; ++g) sum += r.weight[static_cast<size_t>(r.FirstGrouped() + 2 * g)];
  EXPECT_NEAR(sum / (r.isolatedCount + r.groupCount), 1.0, 1e-12);
}

TEST(Constraint, DefaultAndHigherOrderTermsHaveTheirClosedForms) {
  PreparedEngine run(Basic(2), 2, 2);
  MEMEngineState& e = *run;
  const ReflectionSet& r = e.refl_;
  const double base = e.in_.f000Plus / static_cast<double>(e.cellVoxelCount_);
  run.SetDensity([base](int k) { return base * (1.0 + 0.3 * Noise(static_cast<unsigned>(k))); });
  e.ComputeStructureFactors(false);
  e.calcPlus_ = e.in_.f000Plus;
  e.EvaluateConstraint(0);
  EXPECT_NEAR(e.wconstr_, e.constr_, 1e-12 * e.constr_);  // W = 1, exact normalisation
  // The squared normalised residuals from the observed and calculated
  // values, not from the residual fields the evaluation wrote: (q (Fo - A))^2
  // per isolated reflection, (v (Gobs - Gcalc))^2 per group of two, with
  // Gcalc = sqrt(sum M A^2 / sum M) (centrosymmetric: B = 0).
  double e2 = 0.0, e4 = 0.0;
  for (int j = r.FirstIsolated(); j < r.FirstGrouped(); ++j) {
    const size_t u = static_cast<size_t>(j);
    const double q = r.invSigma[u] * (r.obsA[u] - r.calcA[u]);
    e2 += q * q;
    e4 += q * q * q * q;
  }
  for (int g = 0; g < r.groupCount; ++g) {
    const int first = r.FirstGrouped() + 2 * g;
    double sum = 0.0, multiplicity = 0.0;
    for (int j = first; j < first + 2; ++j) {
      const double a = r.calcA[static_cast<size_t>(j)];
      sum += r.Multiplicity(j) * a * a;
      multiplicity += r.Multiplicity(j);
    }
    const size_t ug = static_cast<size_t>(g);
    const double v = r.groupInvSigmas[ug] * (r.groupValues[ug] - std::sqrt(sum / multiplicity));
    e2 += v * v;
    e4 += v * v * v * v;
  }
  const double N = r.isolatedCount + r.groupCount;
  EXPECT_NEAR(e.constr_, e2 / N, 1e-12 * e2 / N);
  run.settings.weightCn_ = {{0, 1, 0, 0, 0, 0, 0, 0}};
  e.phaseAlgorithm_ = kAlgorithmLbfgs;
  EXPECT_NEAR(e.EvaluateConstraint(0), e4 / (3 * N), 1e-12 * e4 / N);
  e.phaseAlgorithm_ = kAlgorithmZspa;  // ZSPA divides order 4 by CONSTR
  EXPECT_NEAR(e.EvaluateConstraint(0), e4 / (3 * N) / e.constr_, 1e-12 * e4 / N);
  // A missing electron adds the normalisation term.
  e.calcPlus_ = e.in_.f000Plus - 1.0;
  e.EvaluateConstraint(0);
  EXPECT_NEAR(e.wconstr_ - e4 / (3 * N) / e.constr_, e.meanWeight_, 1e-9);
}

TEST(Entropy, FlatDensityOnFlatPriorAndJensenShannon) {
  DataSetRecipe recipe = Basic(0);
  recipe.f000Minus = -4.0;
  PreparedEngine run(recipe, 2, 2);
  MEMEngineState& e = *run;
  // x^2 = m rho for the flat start.
  for (size_t t = 0; t < e.threads_.size(); ++t) {
    ThreadData* b = e.threads_[t];
    for (int i = 0; i < b->voxelCount_; ++i) {
      const double m = b->multiplicity_[static_cast<size_t>(i)];
      b->varPlus_.p_[i] = std::sqrt(m * b->priorPlus_[static_cast<size_t>(i)]);
      b->varMinus_.p_[i] = std::sqrt(-m * b->priorMinus_[static_cast<size_t>(i)]);
    }
  }
  const double params[2][3] = {{0, 0, 0}, {0.5, 0.5, 1.0}};
  const double expectedGradient[2] = {1.0, 0.0};
  for (int p = 0; p < 2; ++p) {
    run.settings.jsA_ = params[p][0];
    run.settings.jsB_ = params[p][1];
    run.settings.jsC_ = params[p][2];
    e.EvaluateEntropy(e.gradientSegments_.data(), kEntropyValueMode);
    EXPECT_NEAR(e.entropyPlus_, 0.0, 1e-12);
    EXPECT_NEAR(e.entropyMinus_, 0.0, 1e-12);
    EXPECT_NEAR(e.calcPlus_, e.in_.f000Plus, 1e-12 * e.in_.f000Plus);
    EXPECT_NEAR(e.calcMinus_, -4.0, 1e-12);
    for (double* g : e.gradientSegments_) EXPECT_NEAR(g[0], expectedGradient[p], 1e-12);
  }
  // The L-BFGS vectors: views of the working values, positive blocks first.
  ASSERT_EQ(e.variables_.SegmentCount(), 2 * e.blockCount_);
  EXPECT_EQ(e.variables_.SegmentData(0), e.threads_[0]->varPlus_.p_);
  EXPECT_EQ(e.variables_.SegmentData(e.blockCount_), e.threads_[0]->varMinus_.p_);
  e.EvaluateEntropy(e.gradient_, kEntropyValueMode);
  EXPECT_NEAR(e.gradient_.SegmentData(1)[0], 0.0, 1e-12);  // Jensen-Shannon at rho = tau
  // Gradient mode leaves the sum of both channels' gradients in rhoTotal_.
  e.EvaluateEntropy(e.gradientSegments_.data(), kEntropyGradientMode);
  const ThreadData* b = e.threads_[0];
  EXPECT_NEAR(b->rhoTotal_.p_[0], e.gradientSegments_[0][0] + e.gradientSegments_[e.blockCount_][0], 1e-15);
}

// A peaked density of both channels, each summing to its channel total, in
// the form either algorithm keeps it: ZSPA plain densities, L-BFGS x^2 = m rho.
void SetPeakedDensity(MEMEngineState& e, bool lbfgsForm) {
  auto shape = [](int k, double phase) { return 1.0 + 0.8 * std::sin(0.37 * k + phase); };
  double sums[2] = {0.0, 0.0};
  for (int pass = 0; pass < 2; ++pass) {
    for (ThreadData* b : e.threads_) {
      for (int i = 0; i < b->voxelCount_; ++i) {
        const size_t u = static_cast<size_t>(i);
        const double m = b->multiplicity_[u];
        const int k = b->firstVoxel_ + i;
        const double plus = b->priorPlus_[u] * shape(k, 0.0), minus = b->priorMinus_[u] * shape(k, 1.0);
        if (pass == 0) {
          sums[0] += m * plus;
          sums[1] += m * minus;
          continue;
        }
        const double rhoPlus = plus * e.in_.f000Plus / sums[0], rhoMinus = minus * e.in_.f000Minus / sums[1];
        b->varPlus_.p_[i] = lbfgsForm ? std::sqrt(m * rhoPlus) : rhoPlus;
        b->varMinus_.p_[i] = lbfgsForm ? std::sqrt(-m * rhoMinus) : rhoMinus;
        b->rhoPlus_.p_[i] = rhoPlus;
        b->rhoMinus_.p_[i] = rhoMinus;
      }
    }
  }
}

// The relative entropy sum m rho ln(rho/tau) of one channel's densities.
double Divergence(const MEMEngineState& e, bool positive) {
  double sum = 0.0;
  for (const ThreadData* b : e.threads_) {
    for (int i = 0; i < b->voxelCount_; ++i) {
      const size_t u = static_cast<size_t>(i);
      const double rho = positive ? b->rhoPlus_.p_[i] : b->rhoMinus_.p_[i];
      const double tau = positive ? b->priorPlus_[u] : b->priorMinus_[u];
      sum += b->multiplicity_[u] * std::fabs(rho) * std::log(rho / tau);
    }
  }
  return sum;
}

// The report's entropy must not depend on which algorithm ended the run:
// the same density gives the same value, in both channels, with the sign of
// a divergence (positive away from the prior, so the reported -S/F(000) is
// negative).
TEST(FinalStatistics, OneDensityGivesTheSameEntropyWhicheverAlgorithmEnded) {
  DataSetRecipe recipe = Basic(0);
  recipe.f000Minus = -4.0;
  double entropies[2][2];
  for (int algorithm : {kAlgorithmZspa, kAlgorithmLbfgs}) {
    PreparedEngine run(recipe, 2, 2, [](MEMSettings& s) { s.algorithm_ = 2; });
    MEMEngineState& e = *run;
    SetPeakedDensity(e, algorithm == kAlgorithmLbfgs);
    const double expectedPlus = Divergence(e, true), expectedMinus = Divergence(e, false);
    ASSERT_GT(expectedPlus, 0.01);
    ASSERT_GT(expectedMinus, 0.01);
    e.phaseAlgorithm_ = algorithm;
    oska_test::MessageCapture capture;
    e.FinalStatistics();
    EXPECT_NEAR(e.entropyPlus_, expectedPlus, 1e-10 * expectedPlus) << "algorithm " << algorithm;
    EXPECT_NEAR(e.entropyMinus_, expectedMinus, 1e-10 * expectedMinus) << "algorithm " << algorithm;
    entropies[algorithm == kAlgorithmLbfgs][0] = e.entropyPlus_;
    entropies[algorithm == kAlgorithmLbfgs][1] = e.entropyMinus_;
  }
  EXPECT_NEAR(entropies[0][0], entropies[1][0], 1e-12 * entropies[1][0]);
  EXPECT_NEAR(entropies[0][1], entropies[1][1], 1e-12 * entropies[1][1]);
}

TEST(FinalStatistics, HistogramOfASingleResidualAndTheSummaryLine) {
  DataSetRecipe recipe = Basic(0);
  recipe.group = "P1";
  recipe.maxIndex = 1;
  recipe.unobserved = 12;  // 13 reflections: one isolated
  PreparedEngine run(recipe, 2, 2, [](MEMSettings& s) { s.algorithm_ = 2; });
  MEMEngineState& e = *run;
  ReflectionSet& r = e.refl_;
  ASSERT_EQ(r.isolatedCount, 1);
  const size_t j = static_cast<size_t>(r.FirstIsolated());
  const double fo = std::hypot(r.obsA[j], r.obsB[j]);
  r.calcA[j] = fo - 0.24 / r.invSigma[j];
  r.calcB[j] = 0.0;
  e.residualHistogram_ = {{7, 7}};
  oska_test::MessageCapture capture;
  e.FinalStatistics();
  ASSERT_EQ(e.residualHistogram_.size(), 3u);
  EXPECT_EQ(e.residualHistogram_[0], std::make_pair(1, 0));
  EXPECT_EQ(e.residualHistogram_[1], std::make_pair(2, 1));
  EXPECT_EQ(e.residualHistogram_[2], std::make_pair(3, 0));
  EXPECT_NE(capture.text().find("<dCdF^2> = "), std::string::npos);
  EXPECT_NE(capture.text().find(" mu1 = 0.000000 0.000000\n"), std::string::npos);
  EXPECT_EQ(e.momentOrders_[7], 16);
}

}  // namespace
