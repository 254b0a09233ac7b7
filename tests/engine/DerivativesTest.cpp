// Analytic derivatives of the constraint and the entropy against central
// finite differences.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineRun.h"
#include "support/TestName.h"

using namespace engine_test;

namespace {

// Each case is one parameterised fixture: RecipeFor passes group and f000Minus to
// DerivativeCheckStructure and copies intensity into the recipe, path selects the engine's
// structure-factor route, and SetUp turns order into the two weightCn_ entries.
struct DerivativeCase {
  const char* group;
  int order;         // 2, 4, or 0 for a mix of both
  bool intensity;    // groups compared as intensities
  double f000Minus;  // second density channel when negative
  int path;          // kPathFft or kPathDft
};

// No two of the seven cases share all four of order, intensity, channel count and path within a
// group, so CaseName gives each a distinct name, as gtest requires.
const DerivativeCase kDerivativeCases[] = {
    {"P1", 2, false, 0.0, kPathFft},  {"P1", 4, false, -3.0, kPathDft},   {"P-1", 2, false, -3.0, kPathFft},
    {"P-1", 4, true, 0.0, kPathDft},  {"P21/c", 0, false, 0.0, kPathFft}, {"P21/c", 4, false, -2.0, kPathDft},
    {"P61", 4, false, 0.0, kPathFft},
};

// For example "P21c_Order4_TwoChannels_Dft".
std::string CaseName(const ::testing::TestParamInfo<DerivativeCase>& info) {
  const DerivativeCase& c = info.param;
  std::string name = oska_test::GroupTestName(c.group);
  name += c.order == 0 ? "_Orders2And4" : "_Order" + std::to_string(c.order);
  if (c.intensity) name += "_Intensity";
  if (c.f000Minus < 0.0) name += "_TwoChannels";
  return name + (c.path == kPathFft ? "_Fft" : "_Dft");
}

DataSetRecipe RecipeFor(const DerivativeCase& c) {
  DataSetRecipe recipe = DerivativeCheckStructure(c.group, c.f000Minus);
  // P61 gets a hexagonal cell (a = b, gamma 120) with equal grid counts along a and b, which the
  // sixfold axis maps onto each other.
  if (std::string(c.group) == "P61") {
    const double cell[6] = {7, 7, 9, 90, 90, 120};
    for (int k = 0; k < 6; ++k) recipe.cell[k] = cell[k];
    recipe.grid[2] = 18;
    recipe.grid[0] = recipe.grid[1] = 12;
  }
  recipe.intensity = c.intensity;
  return recipe;
}

void UseLbfgsCoefficients(MEMSettings& s) {
  s.algorithm_ = kAlgorithmLbfgs;
  s.weightD_ = 0.7;  // d-dependent weights
  s.weightM_ = 0.5;
}

class Derivatives : public ::testing::TestWithParam<DerivativeCase> {
protected:
  // Weights: order 2 sets weightCn_[0] = 1, order 4 sets weightCn_[1] = 1, order 0 sets 0.6 and
  // 0.4; every other order weight stays zero.
  void SetUp() override {
    const DerivativeCase& c = GetParam();
    run_ = std::make_unique<PreparedEngine>(RecipeFor(c), c.path, 2, UseLbfgsCoefficients);
    ASSERT_TRUE(run_->prepared);
    MEMSettings& s = run_->settings;
    s.weightCn_ = {{0, 0, 0, 0, 0, 0, 0, 0}};
    if (c.order == 2 || c.order == 0) s.weightCn_[0] = c.order == 0 ? 0.6 : 1.0;
    if (c.order == 4 || c.order == 0) s.weightCn_[1] = c.order == 0 ? 0.4 : 1.0;
    MEMEngineState& e = **run_;
    // Each voxel starts near the mean density, total electrons over cell voxels, scaled by 1 + 0.3
    // * Noise so the density is not flat.
    const double base = e.in_.f000Plus / static_cast<double>(e.cellVoxelCount_);
    run_->SetDensity([base](int k) { return base * (1.0 + 0.3 * Noise(static_cast<unsigned>(3 * k + 1))); });
    // The totals the constraint compares against are set to the input totals, so perturbing single
    // values below leaves them fixed.
    e.calcPlus_ = e.in_.f000Plus;
    e.calcMinus_ = e.in_.f000Minus;
  }
  // EvaluateConstraint also refills dCdA and dCdB, so every call here overwrites the analytic
  // derivatives.
  double Constraint() {
    MEMEngineState& e = **run_;
    e.EvaluateConstraint(0);
    return e.wconstr_;
  }
  std::unique_ptr<PreparedEngine> run_;
};

TEST_P(Derivatives, ConstraintDerivativesMatchFiniteDifferences) {
  MEMEngineState& e = **run_;
  ReflectionSet& r = e.refl_;
  // Structure factors are computed once; the loop then perturbs calcA and calcB directly, so only
  // the constraint's dependence on them is checked.
  e.ComputeStructureFactors(false);
  // The first forbiddenCount entries get distinct nonzero values 0.3, 0.4, 0.5 and so on.
  for (int j = 0; j < r.forbiddenCount; ++j) r.calcA[static_cast<size_t>(j)] = 0.3 + 0.1 * j;
  Constraint();
  // Copied before the finite-difference evaluations overwrite them.
  const std::vector<double> dA = r.dCdA, dB = r.dCdB;
  // A centricity of 2 is treated as centric: only the A part is perturbed, and every dB must be
  // exactly zero.
  const bool acentric = e.in_.centricity != 2;
  int checked = 0;
  for (int j = 0; j < r.FittedCount(); ++j) {
    const size_t u = static_cast<size_t>(j);
    for (int part = 0; part < (acentric ? 2 : 1); ++part) {
      double& value = part == 0 ? r.calcA[u] : r.calcB[u];
      // The step is relative with a floor: keep 3.0 gives h = 3e-5, keep 0.2 gives h = 1e-5.
      const double keep = value, h = 1e-5 * std::max(1.0, std::fabs(keep));
      value = keep + h;
      const double up = Constraint();
      value = keep - h;
      const double down = Constraint();
      value = keep;
      const double numeric = (up - down) / (2 * h);
      const double analytic = part == 0 ? dA[u] : dB[u];
      // Allowance for cancellation in up - down: with C = 100 and h = 1e-5 it adds 1e-8 to the
      // tolerance.
      const double rounding = 1e-15 * std::fabs(up) / h;
      EXPECT_NEAR(analytic, numeric, 1e-6 * std::fabs(numeric) + rounding)
          << "reflection " << j << " part " << part;
      ++checked;
    }
  }
  EXPECT_GT(checked, 10);
  if (!acentric) {
    for (double v : dB) EXPECT_EQ(v, 0.0);
  }
}

TEST_P(Derivatives, VoxelGradientIsTheConstraintDerivativePerOrbitMember) {
  MEMEngineState& e = **run_;
  e.ComputeStructureFactors(false);
  Constraint();
  // Each asymmetric-unit voxel stands for multiplicity cell voxels, so its derivative is
  // multiplicity times the spread gradient.
  e.SpreadConstraintGradient();
  // About 25 voxels are sampled: nasym 1000 gives a step of 40; the max keeps the step at 1 when
  // nasym is under 25.
  for (int k = 0; k < e.nasym_; k += std::max(1, e.nasym_ / 25)) {
    ThreadData* block = nullptr;
    int i = 0;
    run_->Locate(k, block, i);
    const double analytic = block->multiplicity_[static_cast<size_t>(i)] * block->voxelGradient_.p_[i];
    const double keep = block->rhoPlus_.p_[i], h = 1e-5 * std::fabs(keep);
    block->rhoPlus_.p_[i] = keep + h;
    // Structure factors must be recomputed after each density change, since Constraint reads only
    // calcA and calcB.
    e.ComputeStructureFactors(false);
    const double up = Constraint();
    block->rhoPlus_.p_[i] = keep - h;
    e.ComputeStructureFactors(false);
    const double down = Constraint();
    block->rhoPlus_.p_[i] = keep;
    const double numeric = (up - down) / (2 * h);
    const double rounding = 1e-15 * std::fabs(up) / h;
    EXPECT_NEAR(analytic, numeric, 1e-6 * std::fabs(numeric) + rounding) << "voxel " << k;
  }
}

TEST_P(Derivatives, EntropyGradientMatchesFiniteDifferences) {
  MEMEngineState& e = **run_;
  const double params[4][3] = {{0, 0, 0}, {0.4, 0.3, 0}, {0.5, 0.5, 1.0}, {0.3, 0.2, 0.7}};  // a, b, c
  for (const auto& p : params) {
    run_->settings.jsA_ = p[0];
    run_->settings.jsB_ = p[1];
    run_->settings.jsC_ = p[2];
    // Working values x with x^2 = m rho, both channels away from the prior.
    for (size_t t = 0; t < e.threads_.size(); ++t) {
      ThreadData* b = e.threads_[t];
      for (int i = 0; i < b->voxelCount_; ++i) {
        const double m = b->multiplicity_[static_cast<size_t>(i)];
        const unsigned k = static_cast<unsigned>(b->firstVoxel_ + i);
        // x = sqrt(m * prior * (1 + 0.6 * Noise)); the negative channel's prior is negative, so -m
        // times it is positive.
        b->varPlus_.p_[i] = std::sqrt(m * b->priorPlus_[static_cast<size_t>(i)] * (1.0 + 0.6 * Noise(k)));
        b->varMinus_.p_[i] = std::sqrt(-m * b->priorMinus_[static_cast<size_t>(i)] * (1.0 + 0.6 * Noise(k + 99)));
      }
    }
    // The loop below re-evaluates before every voxel, because the previous voxel's perturbations
    // left the segments holding a perturbed evaluation.
    e.EvaluateEntropy(e.gradientSegments_.data(), kEntropyValueMode);
    for (int channel = 0; channel < 2; ++channel) {
      // Without a second channel the negative channel must contribute exactly nothing.
      if (channel == 1 && e.in_.f000Minus == 0.0) {
        EXPECT_EQ(e.entropyMinus_, 0.0);
        EXPECT_EQ(e.calcMinus_, 0.0);
        continue;
      }
      // Positive-channel segments come first, one per block, then blockCount_ negative-channel
      // ones; t is the block's place in threads_.
      const int segmentBase = channel == 0 ? 0 : e.blockCount_;
      for (int k = 0; k < e.nasym_; k += std::max(1, e.nasym_ / 15)) {
        ThreadData* block = nullptr;
        int i = 0;
        run_->Locate(k, block, i);
        const int t =
            static_cast<int>(std::find(e.threads_.v.begin(), e.threads_.v.end(), block) - e.threads_.v.begin());
        const double m = block->multiplicity_[static_cast<size_t>(i)];
        e.EvaluateEntropy(e.gradientSegments_.data(), kEntropyValueMode);
        const double analytic = m * e.gradientSegments_[static_cast<size_t>(segmentBase + t)][i];
        double* x = channel == 0 ? block->varPlus_.p_ : block->varMinus_.p_;
        const double keep = x[i];
        // The negative channel's densities are negative: rho = -y^2/m.
        const double rho = (channel == 0 ? 1.0 : -1.0) * keep * keep / m, h = 1e-6 * std::fabs(rho);
        auto entropyAt = [&](double density) {
          // Inverts rho = +-x^2/m; the negative channel is compared against the derivative of
          // -entropyMinus_.
          x[i] = std::sqrt(m * std::fabs(density));
          e.EvaluateEntropy(e.gradientSegments_.data(), kEntropyValueMode);
          return channel == 0 ? e.entropyPlus_ : -e.entropyMinus_;
        };
        const double numeric = (entropyAt(rho + h) - entropyAt(rho - h)) / (2 * h);
        x[i] = keep;
        // Relative tolerance 1e-6, but never tighter than 1e-8 in absolute terms.
        EXPECT_NEAR(analytic, numeric, 1e-6 * std::max(1e-2, std::fabs(numeric)))
            << "channel " << channel << " voxel " << k << " a,b,c " << p[0] << "," << p[1] << "," << p[2];
      }
    }
  }
}

// c = 0 takes a shortcut without the power; it must be the limit of the
// general form, value and gradient.
TEST_P(Derivatives, PlainEntropyIsTheLimitOfTheGeneralForm) {
  MEMEngineState& e = **run_;
  for (size_t t = 0; t < e.threads_.size(); ++t) {
    ThreadData* b = e.threads_[t];
    for (int i = 0; i < b->voxelCount_; ++i) {
      const double m = b->multiplicity_[static_cast<size_t>(i)];
      const unsigned k = static_cast<unsigned>(b->firstVoxel_ + i);
      b->varPlus_.p_[i] = std::sqrt(m * b->priorPlus_[static_cast<size_t>(i)] * (1.0 + 0.6 * Noise(k)));
      b->varMinus_.p_[i] = std::sqrt(-m * b->priorMinus_[static_cast<size_t>(i)] * (1.0 + 0.6 * Noise(k + 7)));
    }
  }
  for (double a : {0.0, 0.4}) {
    run_->settings.jsA_ = a;
    run_->settings.jsB_ = 0.3;
    double entropy[2][2];
    std::vector<double> gradient[2];
    for (int form = 0; form < 2; ++form) {
      // c = 1e-9 is close enough to zero that the general form should agree with the shortcut to
      // about 1e-7.
      run_->settings.jsC_ = form == 0 ? 0.0 : 1e-9;
      e.EvaluateEntropy(e.gradientSegments_.data(), kEntropyValueMode);
      entropy[form][0] = e.entropyPlus_;
      entropy[form][1] = e.entropyMinus_;
      for (size_t t = 0; t < e.threads_.size(); ++t)
        for (int i = 0; i < e.threads_[t]->voxelCount_; ++i) gradient[form].push_back(e.gradientSegments_[t][i]);
    }
    for (int channel = 0; channel < 2; ++channel)
      EXPECT_NEAR(entropy[0][channel], entropy[1][channel], 1e-7 * std::fabs(entropy[1][channel]) + 1e-12)
          << "a " << a << " channel " << channel;
    // ASSERT stops at the first mismatching voxel instead of reporting every one.
    for (size_t k = 0; k < gradient[0].size(); ++k)
      ASSERT_NEAR(gradient[0][k], gradient[1][k], 1e-7 * std::fabs(gradient[1][k]) + 1e-12) << "a " << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Derivatives, ::testing::ValuesIn(kDerivativeCases), CaseName);

}  // namespace

namespace {

// <dC/dR> of a density whose total is off by 2 %, for a data set whose
// electrons, structure factors and sigmas are all multiplied by `units`.
double GradientNormInUnits(double units) {
  DataSetRecipe recipe;
  recipe.group = "P-1";
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 10;
  // Scattering 6 and 8 scaled by units; the sigma floor is scaled too, so every data quantity
  // shares the factor.
  recipe.atoms = {{0.1, 0.2, 0.3, 6 * units, 1}, {0.3, 0.1, 0.4, 8 * units, 1}};
  recipe.sigmaFloor *= units;
  PreparedEngine run(recipe, 1, 2);
  // 1.02 times the input total makes the mean density 2 % high before the noise.
  const double base = 1.02 * run->in_.f000Plus / static_cast<double>(run->cellVoxelCount_);
  run.SetDensity([base](int k) { return base * (1.0 + 0.5 * Noise(static_cast<unsigned>(k))); });
  double total = 0.0;
  for (const ThreadData* b : run->threads_)
    for (int i = 0; i < b->voxelCount_; ++i) total += b->multiplicity_[static_cast<size_t>(i)] * b->rhoPlus_.p_[i];
  // The constraint compares against the density's actual sum, whatever the noise did to it.
  run->calcPlus_ = total;
  run->ComputeStructureFactors(false);
  run->EvaluateConstraint(0);
  return run->dCdR_;
}

// A change of units (intensity data carry totals of electrons squared) must
// scale the constraint gradient norm like every derivative, by 1/units, so
// that lambda * <dC/dR> and the L-BFGS tests built on it do not depend on it.
TEST(ConstraintGradientNorm, ScalesInverselyWithTheUnitsOfTheData) {
  // 50176 is 224 squared; the product with units must reproduce the unit-scale norm to 1e-9
  // relative.
  const double one = GradientNormInUnits(1.0);
  for (double units : {0.01, 224.0, 50176.0})
    EXPECT_NEAR(GradientNormInUnits(units) * units, one, 1e-9 * one) << units;
}

}  // namespace
