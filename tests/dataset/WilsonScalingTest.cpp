// The Wilson plot: K and B recovered from intensities computed from a model
// with known scale and displacement, the rescaling rule per file type, and
// the data for which no scale can be determined.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "DataSetTestSupport.h"
#include "chemistry/ElementTable.h"
#include "run/ProgramDirectory.h"

using namespace oska_test;

namespace {

constexpr double kCellEdge = 5.0;
constexpr double kTrueScale = 3.7;
constexpr double kTrueB = 1.2;
constexpr double kSiliconAtoms = 8.0;
constexpr double kFlatFormFactor = 14.0;

// A program directory with the real element table and an "asfdc" whose
// silicon has the constant form factor 14, so that the expected scattering
// power is known exactly: P = 8 x 14^2.
class WilsonTables {
public:
  WilsonTables() {
    UseProgramTables();
    WriteTextFile(dir_.File("elements.ini"), ReadTextFile(OSKA_DATA_DIR "/elements.ini"));
    WriteTextFile(dir_.File("asfdc"),
                  "Si 28.0855 14\n"
                  "0 0 0 0 14 0 0 0 0 4.1491\n"
                  "0 0 0 0 0 14 0 0 0 0 0\n"
                  "flat form factor for the test\n");
    WriteTextFile(dir_.File("oska"), "");
    LocateProgramDirectory(dir_.File("oska").c_str());
  }
  ~WilsonTables() { LocateProgramDirectory(OSKA_BINARY); }

private:
  TempDir dir_;
};

// I(h) = K x P x exp(-2 B x) with x = (1/2d)^2 for a cubic P 1 cell.
double ModelIntensity(int h, int k, int l) {
  const double x = (h * h + k * k + l * l) / (4.0 * kCellEdge * kCellEdge);
  return kTrueScale * kSiliconAtoms * kFlatFormFactor * kFlatFormFactor * std::exp(-2.0 * kTrueB * x);
}

// One half of reciprocal space up to x = 0.6; lines "h k l A B sigma"
// (`fos`: "h k l A B sigmaI Io").
std::string ModelReflections(bool fos, int& count) {
  std::string lines;
  count = 0;
  char line[160];
  for (int h = 0; h <= 7; ++h)
    for (int k = -7; k <= 7; ++k)
      for (int l = -7; l <= 7; ++l) {
        const bool upper = h > 0 || k > 0 || (k == 0 && l > 0);
        if (!upper || h * h + k * k + l * l > 60) continue;
        const double intensity = ModelIntensity(h, k, l);
        if (fos) {
          std::snprintf(line, sizeof line, "%d %d %d %.10g 0 1 %.10g\n", h, k, l, intensity, intensity);
        } else {
          std::snprintf(line, sizeof line, "%d %d %d %.10g 0 1\n", h, k, l, intensity);
        }
        lines += line;
        ++count;
      }
  return std::to_string(count) + "\n" + lines + "0\n0\n";
}

std::string FosFile(const std::string& blocks) {
  return "Wilson\n5 5 5 90 90 90\nignored\n16 16 16 1 1\n1 0\n0 0 0\n" + blocks;
}

}  // namespace

TEST(WilsonScaling, RecoversKnownScaleAndDisplacement) {
  WilsonTables tables;
  struct Case {
    const char* name;
    bool rescaled;
  };
  // A .mep file is fitted but keeps its values; a .fos file of intensities is rescaled.
  const Case cases[] = {{"model.mep", false}, {"model.fos", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    int count = 0;
    const bool fos = c.rescaled;
    const std::string text =
        fos ? FosFile(ModelReflections(true, count))
            : MemFile("5 5 5 90 90 90", "1 1 16 16 16", "Si 8", ModelReflections(false, count));
    auto data = NewDataSet(dir, c.name, text, true);
    if (fos) {
      LoadElementTable(ProgramDirectory());
      data->AddSpecies("Si", kSiliconAtoms);
    }
    MessageCapture capture;
    ASSERT_TRUE(data->Load()) << capture.text();
    ASSERT_EQ(data->isolatedCount_, count);
    EXPECT_NEAR(data->settings_.scale_, kTrueScale, 0.02 * kTrueScale);
    EXPECT_NEAR(data->settings_.bIso_, kTrueB, 0.02 * kTrueB);
    EXPECT_DOUBLE_EQ(data->totalScattering_[0], (14.0 * 8) * (14.0 * 8));
    EXPECT_NE(capture.text().find("scale="), std::string::npos);

    const StructureFactorOSKA& first = *data->Reflection(static_cast<size_t>(data->forbiddenCount_));
    const double model = ModelIntensity(first.indices_[0], first.indices_[1], first.indices_[2]);
    const double factor = c.rescaled ? data->settings_.scale_ : 1.0;
    EXPECT_NEAR(first.fObs_[0] * factor, model, 1e-6 * model);
  }
}

TEST(WilsonScaling, UndeterminedScaleKeepsKOneAndTheData) {
  WilsonTables tables;
  struct Case {
    const char* name;
    std::string blocks;
    bool species;
    const char* reason;
  };
  const Case cases[] = {
      // Every observed reflection at the same 1/d: one shell of width 0.
      {"one shell", "3\n1 0 0 50 0 1 50\n0 1 0 60 0 1 60\n0 0 1 70 0 1 70\n0\n0\n", true,
       "all observed reflections lie in one shell"},
      {"no species", "2\n1 0 0 50 0 1 50\n2 1 0 60 0 1 60\n0\n0\n", false,
       "no species with scattering factors or no intensity"},
      {"no observed reflections", "0\n0\n1\n1 0 0\n", true, "no observed reflections"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto data = NewDataSet(dir, "u.fos", FosFile(c.blocks), true);
    if (c.species) {
      LoadElementTable(ProgramDirectory());
      data->AddSpecies("Si", kSiliconAtoms);
    }
    MessageCapture capture;
    ASSERT_TRUE(data->Load()) << capture.text();
    EXPECT_EQ(data->settings_.scale_, 1.0);
    EXPECT_NE(capture.text().find(std::string("The Wilson plot cannot determine the scale (") + c.reason +
                                  "); K = 1 is used.\n"),
              std::string::npos)
        << capture.text();
    EXPECT_NE(capture.text().find("scale=1.000000, Biso=0.000000"), std::string::npos);
    if (data->isolatedCount_ > 0) {
      EXPECT_DOUBLE_EQ(data->Reflection(static_cast<size_t>(data->forbiddenCount_))->fObs_[0], 50.0);
    }
  }
}

TEST(WilsonScaling, OneAbsurdIndexDoesNotSizeTheShells) {
  // x = (1/2d)^2 of 50000 0 0 in a 5 angstrom cell is 2.5e7: 2.5e8 shells of
  // width 0.1 if the range sized them.
  WilsonTables tables;
  TempDir dir;
  int count = 0;
  std::string blocks = ModelReflections(false, count);
  blocks = std::to_string(count + 1) + "\n50000 0 0 1 0 1\n" + blocks.substr(blocks.find('\n') + 1);
  auto data = NewDataSet(dir, "far.mep", MemFile("5 5 5 90 90 90", "1 1 16 16 16", "Si 8", blocks), true);
  MessageCapture capture;
  ASSERT_TRUE(data->Load()) << capture.text();
  EXPECT_EQ(data->isolatedCount_, count + 1);
  EXPECT_TRUE(std::isfinite(data->settings_.scale_) && data->settings_.scale_ > 0.0);
}
