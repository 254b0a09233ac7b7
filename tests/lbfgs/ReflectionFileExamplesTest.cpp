// The examples of reflection files analysed with the default L-BFGS: each
// converges, and its density peaks where it should: at a heavy-atom site
// for MEM(F), at the origin of the Patterson-type density for MEM(I).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ExampleDataSet.h"
#include "dataset/MEMData3D.h"
#include "engine/DataSetBinding.h"
#include "engine/EngineState.h"
#include "lbfgs/LbfgsDriver.h"
#include "run/ProgramDirectory.h"
#include "run/TestMessageCapture.h"
#include "settings/ConditionFile.h"
#include "settings/DataSetHeader.h"

namespace {

struct Site {
  double x, y, z;
};

struct ReflectionFileExample {
  const char* condition;
  Site peak;          // where the densest voxel must lie (or a symmetry image)
  bool slow = false;  // tens of seconds: skipped in the sanitized build
};

// Distance in voxels from the densest voxel to the nearest image of `site`.
double PeakDistance(const MEMEngineState& e, const Site& site) {
  double best = -1.0;
  int at[3] = {0, 0, 0};
  for (const ThreadData* b : e.threads_) {
    for (int i = 0; i < b->voxelCount_; ++i) {
      if (b->rhoPlus_.p_[i] <= best) continue;
      best = b->rhoPlus_.p_[i];
      for (int k = 0; k < 3; ++k) at[k] = b->coords_[3 * static_cast<size_t>(i) + static_cast<size_t>(k)];
    }
  }
  const int* n = e.in_.grid;
  const double x[3] = {site.x, site.y, site.z};
  double nearest = 1e9;
  for (const std::array<double, 16>& m : e.in_.operators) {
    double d2 = 0.0;
    for (int r = 0; r < 3; ++r) {
      double v = m[static_cast<size_t>(r + 12)];
      for (int c = 0; c < 3; ++c) v += m[static_cast<size_t>(r + 4 * c)] * x[c];
      double d = v * n[r] - at[r];
      d -= n[r] * std::round(d / n[r]);
      d2 += d * d;
    }
    nearest = std::min(nearest, std::sqrt(d2));
  }
  return nearest;
}

class ReflectionFileExamples : public ::testing::TestWithParam<ReflectionFileExample> {};

TEST_P(ReflectionFileExamples, ConvergeWithPeaksAtTheirSites) {
#if defined(OSKA_SANITIZED_BUILD)
  if (GetParam().slow) GTEST_SKIP() << "too slow under the sanitizers; the Release suite runs it";
#endif
  MEMData3D data;
  ASSERT_TRUE(oska_test::LoadExample(GetParam().condition, data));
  oska_test::MessageCapture capture;
  data.threadCount_ = 4;
  MEMEngineState engine;
  ASSERT_TRUE(engine.PrepareAnalysis(EngineInputsOf(data), nullptr, nullptr)) << capture.text();
  engine.cycle_ = 0;
  const LbfgsOutcome outcome = RunLbfgs(engine);
  const std::string& out = capture.text();
  const std::string tail = out.substr(out.size() > 2500 ? out.size() - 2500 : 0);
  EXPECT_EQ(outcome.status, 1) << tail;
  EXPECT_LT(std::fabs(engine.constr_ - 1.0), 0.011) << tail;
  EXPECT_LT(engine.cycle_, data.settings_.maxCycles_);
  EXPECT_LE(PeakDistance(engine, GetParam().peak), 1.0) << GetParam().condition;
}

// Zn of zincite at 1/3 2/3 0; Zr of baddeleyite in P 1 1 21/a (axes
// relabelled z, x, y); Patterson-type densities of silicon peak at the origin.
INSTANTIATE_TEST_SUITE_P(
    Examples, ReflectionFileExamples,
    ::testing::Values(ReflectionFileExample{"zno_fcf/zno_list3.oska", {1.0 / 3.0, 2.0 / 3.0, 0.0}},
                      ReflectionFileExample{"zno_fcf/zno_list6.oska", {1.0 / 3.0, 2.0 / 3.0, 0.0}},
                      ReflectionFileExample{"zro2_fcf/zro2_list3.oska", {0.2089, 0.2758, 0.0404}, true},
                      ReflectionFileExample{"zro2_fcf/zro2_list6.oska", {0.2089, 0.2758, 0.0404}, true},
                      ReflectionFileExample{"si_hkl/si.oska", {0.0, 0.0, 0.0}},
                      ReflectionFileExample{"si_ffo/si.oska", {0.0, 0.0, 0.0}}),
    [](const ::testing::TestParamInfo<ReflectionFileExample>& info) {
      std::string name = info.param.condition;
      name = name.substr(0, name.rfind('.'));
      for (char& c : name) {
        if (c == '/') c = '_';
      }
      return name;
    });

}  // namespace
