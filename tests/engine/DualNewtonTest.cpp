// The dual Newton analysis: the dual's derivatives on small data sets of
// every kind, runs that reach the density L-BFGS reaches, in few transforms,
// and the reason each run gives for its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "EngineRun.h"
#include "dataset/MEMData3D.h"
#include "engine/ConvergenceVerdict.h"
#include "engine/DataSetBinding.h"
#include "engine/DualNewton.h"
#include "lbfgs/ExampleDataSet.h"
#include "settings/LambdaControlMode.h"
#include "support/TestName.h"

using namespace engine_test;

namespace {

struct DualCase {
  const char* group;
  bool intensity;  // intensity groups (amplitude groups are outside the dual)
  int path;        // kPathFft or kPathDft
};

const DualCase kDualCases[] = {
    {"P1", true, kPathFft},    {"P-1", true, kPathDft}, {"P21/c", true, kPathFft},
    {"C2/m", false, kPathFft}, {"P61", true, kPathFft}, {"P21/c", true, kPathDft},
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
    for (size_t k = 0; k < y.size(); ++k) y[k] = Noise(static_cast<unsigned>(7 * k + 3));
    // Multipliers scaled so that the density spans a factor 5: on a flat
    // density the normalisation's rank-one term of the Hessian vanishes.
    solver_->SetMultipliers(y);
    solver_->EvaluateAt(1.0);
    const double factor = std::log(kSpan) / std::log(DensitySpan());
    for (double& v : y) v *= factor;
    solver_->SetMultipliers(y);
    solver_->EvaluateAt(1.0);
    ASSERT_NEAR(DensitySpan(), kSpan, 0.01 * kSpan);
  }
  static constexpr double kSpan = 5.0;
  double DensitySpan() const {
    double low = 1e300, high = 0.0;
    for (const ThreadData* b : (**run_).threads_)
      for (int i = 0; i < b->voxelCount_; ++i) {
        low = std::min(low, b->rhoPlus_.p_[i]);
        high = std::max(high, b->rhoPlus_.p_[i]);
      }
    return high / low;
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

struct RunEnd {
  bool satisfied = false;
  int cycles = 0, algorithm = 0;
  long forward = 0;
  bool fft = false;
  double unfittableScale = 0.0;
  std::string reason, output;
  std::vector<double> density, weight;
};

RunEnd Finish(MEMEngineState& engine, const MEMSettings& settings, const std::string& output) {
  RunEnd end;
  end.satisfied = ConstraintsSatisfied(settings, engine.phaseAlgorithm_, engine.constr_);
  end.cycles = engine.cycle_;
  end.algorithm = engine.phaseAlgorithm_;
  end.forward = engine.transform_.ForwardCount();
  end.fft = engine.useFFT_;
  end.unfittableScale = engine.unfittableScale_;
  end.reason = engine.endReason_;
  end.output = output;
  CollectDensities(engine, end.density, end.weight);
  return end;
}

// An example analysed with `algorithm` after `adjust` (may be null), its
// uncertainties divided by `sigmaDivisor` (what scale_sigma does on loading).
RunEnd RunExample(const std::string& condition, int algorithm, const std::function<void(MEMSettings&)>& adjust = {},
                  double sigmaDivisor = 1.0) {
  MEMData3D data;
  EXPECT_TRUE(oska_test::LoadExample(condition, data));
  oska_test::MessageCapture capture;
  data.settings_.algorithm_ = algorithm;
  if (adjust) adjust(data.settings_);
  data.threadCount_ = 2;
  MEMEngineState engine;
  EngineInputs inputs = EngineInputsOf(data);
  for (double& q : inputs.reflections.invSigma) q *= sigmaDivisor;
  for (double& v : inputs.reflections.groupInvSigmas) v *= sigmaDivisor;
  if (!engine.PrepareAnalysis(std::move(inputs), nullptr, nullptr)) {
    ADD_FAILURE() << capture.text();
    return RunEnd{};
  }
  engine.RunAnalysis();
  return Finish(engine, data.settings_, capture.text());
}

double Correlation(const RunEnd& a, const RunEnd& b) { return WeightedCorrelation(a.density, b.density, a.weight); }

struct ExampleCase {
  const char* condition;
  long maxForward;  // FFTs the dual may take (FFT path)
  bool slow;        // the L-BFGS reference takes thousands of cycles
};

class DualExamples : public ::testing::TestWithParam<ExampleCase> {};

// The dual ends where L-BFGS alone ends, in a few dozen Newton steps; zro2's
// intensities take L-BFGS about 2,070 iterations (2,250 FFTs in the
// default's course), the dual under 200 forward transforms.
TEST_P(DualExamples, ReachesTheLbfgsDensityInFewTransforms) {
  const ExampleCase& c = GetParam();
  const RunEnd dual = RunExample(c.condition, kAlgorithmDual);
  EXPECT_TRUE(dual.satisfied) << dual.reason;
  EXPECT_EQ(dual.algorithm, kAlgorithmDual);
  EXPECT_EQ(dual.reason.rfind("converged", 0), 0u) << dual.reason;
  EXPECT_LE(dual.cycles, 60);
  if (dual.fft) {
    EXPECT_LE(dual.forward, c.maxForward);
  }
#if defined(OSKA_SANITIZED_BUILD)
  if (c.slow) GTEST_SKIP() << "the L-BFGS reference is too slow under the sanitizers";
#endif
  // The reference converged: csas_i's takes L-BFGS about 4,800 iterations.
  const RunEnd lbfgs = RunExample(c.condition, kAlgorithmLbfgs, [](MEMSettings& s) { s.maxCycles_ = 20000; });
  EXPECT_TRUE(lbfgs.satisfied) << lbfgs.reason;
  EXPECT_GT(Correlation(dual, lbfgs), 0.999);
}

INSTANTIATE_TEST_SUITE_P(Examples, DualExamples,
                         ::testing::Values(ExampleCase{"zro2/zro2.oska", 400, true},
                                           ExampleCase{"si_hkl/si.oska", 0, false},
                                           ExampleCase{"zno/zno.oska", 600, false},
                                           ExampleCase{"zro2_fcf/zro2_list3.oska", 600, false},
                                           // Measured heavy-atom intensities: the sharp density brings the
                                           // dual objective to its rounding floor before the gradient test.
                                           ExampleCase{"../tests/data/real/csas_i.oska", 400, true}),
                         [](const ::testing::TestParamInfo<ExampleCase>& info) {
                           const std::string name = info.param.condition;
                           if (name.rfind("../", 0) == 0)
                             return name.substr(name.rfind('/') + 1, name.rfind('.') - name.rfind('/') - 1);
                           return name.substr(0, name.find('/'));
                         });

// A model prior: both methods maximise the entropy relative to it.
TEST(DualRun, WithAPriorReachesTheLbfgsDensity) {
  DataSetRecipe recipe = SmallTwoAtomStructure("P21/c");
  recipe.groupsOfTwo = 0;
  auto run = [&](int algorithm) {
    PreparedEngine prepared(recipe, kPathFft, 2, nullptr);
    EXPECT_TRUE(prepared.prepared);
    prepared.settings.algorithm_ = algorithm;
    prepared.settings.lambdaControl_ = kLambdaControlFast;
    MEMEngineState& e = *prepared;
    e.phaseAlgorithm_ = algorithm;
    for (ThreadData* b : e.threads_)
      for (int i = 0; i < b->voxelCount_; ++i)
        b->priorPlus_[static_cast<size_t>(i)] *= 1.0 + 0.6 * Noise(static_cast<unsigned>(b->firstVoxel_ + i));
    oska_test::MessageCapture capture;
    e.RunAnalysis();
    return Finish(e, prepared.settings, capture.text());
  };
  const RunEnd dual = run(kAlgorithmDual), lbfgs = run(kAlgorithmLbfgs);
  EXPECT_TRUE(dual.satisfied) << dual.output;
  EXPECT_TRUE(lbfgs.satisfied);
  EXPECT_GT(Correlation(dual, lbfgs), 0.999);
}

// The density of a centrosymmetric structure analysed in P -1 (unique
// reflections, asymmetric unit) is the one its data give in P 1.
TEST(DualRun, SymmetricAndP1FormsGiveOneDensity) {
  DataSetRecipe centric = SmallTwoAtomStructure("P-1");
  centric.groupsOfTwo = 0;
  centric.unobserved = 0;
  DataSetRecipe triclinic = centric;
  triclinic.group = "P1";
  for (const Atom& a : centric.atoms) triclinic.atoms.push_back({-a.x, -a.y, -a.z, a.z0, a.b});
  auto run = [](const DataSetRecipe& recipe, std::map<std::array<int, 3>, double>& density) {
    PreparedEngine prepared(recipe, kPathFft, 2, DualSettings);
    EXPECT_TRUE(prepared.prepared);
    prepared.settings.weightD_ = 0.0;
    prepared.settings.weightM_ = 0.0;
    oska_test::MessageCapture capture;
    (*prepared).RunAnalysis();
    EXPECT_EQ((*prepared).phaseAlgorithm_, kAlgorithmDual) << capture.text();
    for (const ThreadData* b : (*prepared).threads_)
      for (int i = 0; i < b->voxelCount_; ++i) {
        const int* c = &b->coords_[3 * static_cast<size_t>(i)];
        density[{c[0], c[1], c[2]}] = b->rhoPlus_.p_[i];
      }
    return (*prepared).constr_;
  };
  std::map<std::array<int, 3>, double> unit, cell;
  EXPECT_NEAR(run(centric, unit), 1.0, 0.01);
  EXPECT_NEAR(run(triclinic, cell), 1.0, 0.01);
  std::vector<double> a, b, w;
  for (const auto& v : unit) {
    a.push_back(v.second);
    b.push_back(cell.at(v.first));
    w.push_back(1.0);
  }
  EXPECT_GT(WeightedCorrelation(a, b, w), 0.999);
}

// Each way a run can end says so; the scale named for unfittable data fits.
TEST(DualRun, EndsForAReasonAndSaysIt) {
  const char* hkl = "si_hkl/si.oska";
  const RunEnd converged = RunExample(hkl, kAlgorithmDual);
  EXPECT_EQ(converged.reason.rfind("converged", 0), 0u) << converged.reason;

  const RunEnd limited = RunExample(hkl, kAlgorithmDual, [](MEMSettings& s) { s.maxCycles_ = 5; });
  EXPECT_FALSE(limited.satisfied);
  EXPECT_EQ(limited.cycles, 5);
  EXPECT_NE(limited.reason.find("max_cycles 5"), std::string::npos) << limited.reason;
  EXPECT_NE(limited.reason.find("continues"), std::string::npos);

  // Uncertainties five times too small: CONSTR cannot reach 1.
  const RunEnd tight = RunExample(hkl, kAlgorithmDual, {}, 5.0);
  EXPECT_FALSE(tight.satisfied);
  EXPECT_NE(tight.reason.find("cannot be fitted"), std::string::npos) << tight.reason;
  ASSERT_GT(tight.unfittableScale, 0.0);
  const double scale = tight.unfittableScale;
  // scale_sigma multiplies the uncertainties the run had.
  const RunEnd refit = RunExample(hkl, kAlgorithmDual, {}, 5.0 / scale);
  EXPECT_TRUE(refit.satisfied) << refit.reason;
  EXPECT_EQ(refit.output.find("status code"), std::string::npos);
}

// Where the dual does not apply, and for structure factors under the
// default, ZSPA handing over to L-BFGS runs; intensities take the dual.
TEST(DualRun, DefaultChoosesByTheDataAndFallsBackWhereTheDualDoesNotApply) {
  const RunEnd higherOrder =
      RunExample("si_hkl/si.oska", kAlgorithmDual, [](MEMSettings& s) { s.weightCn_[1] = 0.5; });
  EXPECT_NE(higherOrder.output.find("does not apply here (higher-order constraints"), std::string::npos);
  EXPECT_NE(higherOrder.algorithm, kAlgorithmDual);
  EXPECT_EQ(RunExample("si_hkl/si.oska", kAlgorithmByData).algorithm, kAlgorithmDual);
  const RunEnd amplitudes = RunExample("zno/zno.oska", kAlgorithmByData);
  EXPECT_EQ(amplitudes.algorithm, kAlgorithmZspa);
  EXPECT_TRUE(amplitudes.satisfied);
}

}  // namespace
