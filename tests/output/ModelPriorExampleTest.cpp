// The silicon example run twice by the program, with the flat prior and with
// its own structure model as the prior: the model run converges, and its
// density is closer to the true density where the flat prior errs most, at
// the atom site and at the bond midpoint.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <gemmi/ccp4.hpp>

#include "support/TestSupport.h"

using oska_test::RunOska;
using oska_test::TempDir;

namespace {

void Copy(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

// The example's model: Si on 8a of F d -3 m (origin choice 2), a = 5.4309 A,
// B = 0.46 A^2, Waasmaier-Kirfel form factor, electrons per cubic angstrom.
double TrueDensity(const double point[3]) {
  const double a = 5.4309, bIso = 0.46;
  const double coefficients[6][2] = {{5.275329, 2.631338},  {3.191038, 33.730728}, {1.511514, 0.081119},
                                     {1.356849, 86.288643}, {2.519114, 1.170087},  {0.145073, 0.0}};
  const double centring[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  double rho = 0.0;
  for (const auto& t : centring)
    for (double sign : {1.0, -1.0})
      for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
          for (int k = -2; k <= 2; ++k) {
            const int n[3] = {i, j, k};
            double r2 = 0.0;
            for (int c = 0; c < 3; ++c) {
              const double d = (point[c] - t[c] - sign * 0.125 + n[c]) * a;
              r2 += d * d;
            }
            for (const auto& g : coefficients) {
              const double b = g[1] + bIso;
              rho += g[0] * std::pow(4.0 * M_PI / b, 1.5) * std::exp(-4.0 * M_PI * M_PI * r2 / b);
            }
          }
  return rho;
}

struct SiliconRun {
  oska_test::ProgramResult result;
  gemmi::Ccp4<float> map;
};

SiliconRun RunSilicon(const TempDir& dir, const std::string& condition) {
  const std::string examples = std::string(OSKA_SOURCE_DIR) + "/examples/si/";
  for (const char* name : {"si.mem", "si_model.cif", "si_model.oska"}) Copy(examples + name, dir.File(name));
  oska_test::WriteTextFile(dir.File("flat.oska"), "data si.mem\nmap_format ccp4\n");
  SiliconRun run;
  run.result = RunOska(dir.File(condition), dir.path(), "");
  run.map.read_ccp4_file(dir.File("si.ccp4"));
  return run;
}

TEST(ModelPriorExample, SiliconWithItsModelIsCloserToTheTrueDensity) {
  TempDir flatDir, modelDir;
  const SiliconRun flat = RunSilicon(flatDir, "flat.oska");
  const SiliconRun model = RunSilicon(modelDir, "si_model.oska");
  for (const SiliconRun* run : {&flat, &model}) {
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.output;
    EXPECT_EQ(run->result.output.find("Press Enter"), std::string::npos) << run->result.output;
  }
  EXPECT_NE(model.result.output.find("Prior density from the structure model"), std::string::npos);
  // The model run converges whatever the thread count; the flat run, the
  // baseline, ends within a hair of the constraint (CONSTR 1.002 on 8 threads).
  EXPECT_NE(oska_test::ReadTextFile(modelDir.File("si.out")).find("The constraints have been satisfied."),
            std::string::npos);
  EXPECT_TRUE(oska_test::FileExists(modelDir.File("si_model.pgrid")));
  EXPECT_TRUE(oska_test::FileExists(modelDir.File("si.xsf")));

  // Voxel (6, 6, 6) is the atom at 1/8, 1/8, 1/8 of the 48^3 grid; the
  // origin is the midpoint of its bond to the atom at -1/8, -1/8, -1/8.
  const int points[][3] = {{6, 6, 6}, {0, 0, 0}, {42, 42, 42}, {24, 24, 0}};
  for (const auto& p : points) {
    const double x[3] = {p[0] / 48.0, p[1] / 48.0, p[2] / 48.0};
    const double truth = TrueDensity(x);
    const double flatError = std::fabs(flat.map.grid.get_value(p[0], p[1], p[2]) - truth);
    const double modelError = std::fabs(model.map.grid.get_value(p[0], p[1], p[2]) - truth);
    EXPECT_LT(modelError, 0.5 * flatError) << p[0] << " " << p[1] << " " << p[2] << ": true " << truth;
    EXPECT_LT(modelError, 0.02 * truth) << p[0] << " " << p[1] << " " << p[2];
  }
}

}  // namespace
