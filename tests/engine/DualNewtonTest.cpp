// The dual Newton analysis: the dual's derivatives on small data sets of
// every kind, runs that reach the density L-BFGS reaches, in few transforms,
// and the reason each run gives for its end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineRun.h"
#include "dataset/MEMData3D.h"
#include "engine/ConvergenceVerdict.h"
#include "engine/DataSetBinding.h"
#include "engine/DualNewton.h"
#include "lbfgs/ExampleDataSet.h"
#include "support/TestName.h"

using namespace engine_test;

namespace {

struct DualCase {
  const char* group;
  bool intensity;  // intensity groups (amplitude groups are outside the dual)
  int path;        // kPathFft or kPathDft
};

const DualCase kDualCases[] = {
    {"P1", true, kPathFft},     {"P-1", true, kPathDft}, {"P21/c", true, kPathFft},
    {"C2/m", false, kPathFft},  {"P61", true, kPathFft}, {"P21/c", true, kPathDft},
};

std::string CaseName(const ::testing::TestParamInfo<DualCase>& info) {
  const DualCase& c = info.param;
  return oska_test::GroupTestName(c.group) + (c.intensity ? "_Intensity" : "_Amplitude") +
         (c.path == kPathFft ? "_Fft" : "_Dft");
}

DataSetRecipe RecipeFor(const DualCase& c) {
  DataSetRecipe recipe = DerivativeCheckStructure(c.group, 0.0);
  if (std::string(c.group) == "P61") {
    const double cell[6] = {7, 7, 9, 90, 90, 120};
    for (int k = 0; k < 6; ++k) recipe.cell[k] = cell[k];
    recipe.grid[2] = 18;
    recipe.grid[0] = recipe.grid[1] = 12;
  }
  recipe.intensity = c.intensity;
  if (!c.intensity) recipe.groupsOfTwo = 0;
  return recipe;
}

void DualSettings(MEMSettings& s) {
  s.algorithm_ = kAlgorithmDual;
  s.weightD_ = 0.7;  // d-dependent weights
  s.weightM_ = 0.5;
}

class DualDerivatives : public ::testing::TestWithParam<DualCase> {
protected:
  void SetUp() override {
    const DualCase& c = GetParam();
    run_ = std::make_unique<PreparedEngine>(RecipeFor(c), c.path, 2, DualSettings);
    ASSERT_TRUE(run_->prepared) << run_->output;
    run_->settings.intensityData_ = c.intensity ? 1 : 0;
    ASSERT_EQ(DualInapplicable(**run_), "");
    solver_ = std::make_unique<DualNewtonSolver>(**run_);
    std::vector<double> y(static_cast<size_t>(solver_->Observations().Count()));
    // Multipliers that make the density far from flat.
    for (size_t k = 0; k < y.size(); ++k) y[k] = 0.4 * Noise(static_cast<unsigned>(7 * k + 3)) / y.size();
    solver_->SetMultipliers(y);
    solver_->EvaluateAt(1.0);
  }
  std::unique_ptr<PreparedEngine> run_;
  std::unique_ptr<DualNewtonSolver> solver_;
};

// The backward transform must be the adjoint of the forward one for every
// placement of equivalents: then the Hessian is symmetric.
TEST_P(DualDerivatives, HessianIsSymmetricAndPositive) {
  const size_t n = solver_->Multipliers().size();
  std::vector<double> u(n), v(n), hu(n), hv(n);
  for (size_t k = 0; k < n; ++k) {
    u[k] = Noise(static_cast<unsigned>(11 * k + 5));
    v[k] = Noise(static_cast<unsigned>(13 * k + 2));
  }
  solver_->HessianTimes(u.data(), hu.data(), false);
  solver_->HessianTimes(v.data(), hv.data(), false);
  double uhv = 0.0, vhu = 0.0, uhu = 0.0, scale = 0.0;
  for (size_t k = 0; k < n; ++k) {
    uhv += u[k] * hv[k];
    vhu += v[k] * hu[k];
    uhu += u[k] * hu[k];
    scale += std::fabs(u[k] * hv[k]);
  }
  EXPECT_NEAR(uhv, vhu, 1e-10 * scale);
  EXPECT_GT(uhu, 0.0);
}

// The gradient and the Hessian against central differences of the dual's
// value and gradient along a random direction.
TEST_P(DualDerivatives, GradientAndHessianMatchFiniteDifferences) {
  const double lambda = 50.0;
  std::vector<double> y = solver_->Multipliers();
  solver_->EvaluateAt(lambda);
  const size_t n = y.size();
  std::vector<double> p(n), hp(n);
  for (size_t k = 0; k < n; ++k) p[k] = Noise(static_cast<unsigned>(17 * k + 9)) / n;
  const std::vector<double> g = solver_->Gradient();
  solver_->HessianTimes(p.data(), hp.data(), true);
  const double eps = 1e-4;
  auto at = [&](double t, std::vector<double>& grad) {
    std::vector<double> z = y;
    for (size_t k = 0; k < n; ++k) z[k] += t * p[k];
    solver_->SetMultipliers(z);
    solver_->EvaluateAt(lambda);
    grad = solver_->Gradient();
    return solver_->DualValue(0.0);
  };
  std::vector<double> gPlus, gMinus;
  const double dPlus = at(eps, gPlus), dMinus = at(-eps, gMinus);
  double slope = 0.0;
  for (size_t k = 0; k < n; ++k) slope += g[k] * p[k];
  EXPECT_NEAR((dPlus - dMinus) / (2 * eps), slope, 1e-6 * std::fabs(slope) + 1e-9);
  double worst = 0.0, size = 0.0;
  for (size_t k = 0; k < n; ++k) {
    worst = std::max(worst, std::fabs((gPlus[k] - gMinus[k]) / (2 * eps) - hp[k]));
    size = std::max(size, std::fabs(hp[k]));
  }
  EXPECT_LT(worst, 1e-5 * size);
}

INSTANTIATE_TEST_SUITE_P(Groups, DualDerivatives, ::testing::ValuesIn(kDualCases), CaseName);

}  // namespace
