// The prior density from a structure model: its low-angle structure factors
// against the model's (computed here from the atoms), the neutron channels,
// the path it takes into the run (the prior file's) and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <set>

#include <fstream>
#include "OutputRun.h"
#include "chemistry/Element.h"
#include "chemistry/ScatteringFactors.h"
#include "chemistry/StructureModel.h"
#include "output/DensityFile.h"
#include "output/ModelPrior.h"
#include "run/ProgramDirectory.h"
#include "run/TestMessageCapture.h"
#include "support/TestSupport.h"

using namespace output_test;
using engine_test::DataSetRecipe;

namespace {

// A made-up zirconia-like model in P 1 21/c 1: an anisotropic Zr, an O on a
// general position and a half-occupied O on the inversion centre. The
// displacements are large enough that no Gaussian is widened on the grid
// of the test (0.1 A).
const char kModel[] =
    "data_test\n_cell_length_a 5.5\n_cell_length_b 6.0\n_cell_length_c 6.5\n"
    "_cell_angle_alpha 90\n_cell_angle_beta 100\n_cell_angle_gamma 90\n"
    "loop_\n_space_group_symop_operation_xyz\n'x,y,z'\n'-x,y+1/2,-z+1/2'\n'-x,-y,-z'\n'x,-y+1/2,z+1/2'\n"
    "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
    "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n_atom_site_occupancy\n"
    "Zr1 Zr 0.2758 0.0404 0.2089 0.004 1\nO1 O 0.0703 0.3359 0.3406 0.007 1\nO2 O 0 0 0 0.009 0.5\n"
    "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
    "_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\n"
    "Zr1 0.012 0.014 0.013 0.0022 0.0030 -0.0015\n";

DataSetRecipe MonoclinicRecipe(int n0, int n1, int n2) {
  DataSetRecipe recipe;
  recipe.group = "P21/c";
  const double cell[6] = {5.5, 6.0, 6.5, 90, 100, 90};
  for (int k = 0; k < 6; ++k) recipe.cell[k] = cell[k];
  recipe.grid[0] = n0;
  recipe.grid[1] = n1;
  recipe.grid[2] = n2;
  recipe.atoms = {{0.2758, 0.0404, 0.2089, 40, 0.3}, {0.0703, 0.3359, 0.3406, 8, 0.5}};
  recipe.maxIndex = 1;
  return recipe;
}

// The model written here by hand: the four operators of P 1 21/c 1 as
// rotations and translations, applied to the listed sites.
struct Scatterer {
  const Element* element;
  double x[3];
  double occupancy;
  double uStar[3][3];
};

std::vector<Scatterer> CellAtoms(const TypedVector<Element>& species) {
  const double a = 5.5, b = 6.0, c = 6.5, beta = 100.0 * M_PI / 180.0;
  const double n[3] = {1.0 / (a * std::sin(beta)), 1.0 / b, 1.0 / (c * std::sin(beta))};
  const double uZr[3][3] = {{0.012, 0.0022, 0.0030}, {0.0022, 0.014, -0.0015}, {0.0030, -0.0015, 0.013}};
  struct Site {
    int element;
    double x[3], occupancy, uIso;
    bool aniso;
  };
  const Site sites[] = {{0, {0.2758, 0.0404, 0.2089}, 1.0, 0.0, true},
                        {1, {0.0703, 0.3359, 0.3406}, 1.0, 0.007, false},
                        {1, {0.0, 0.0, 0.0}, 0.5, 0.009, false}};
  const int rotations[4][3] = {{1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, 1}};  // all diagonal
  const double shifts[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0, 0, 0}, {0, 0.5, 0.5}};
  std::vector<Scatterer> atoms;
  for (const Site& s : sites) {
    std::set<std::array<long, 3>> seen;
    for (int o = 0; o < 4; ++o) {
      Scatterer t;
      t.element = species[static_cast<size_t>(s.element)];
      t.occupancy = s.occupancy;
      std::array<long, 3> key;
      for (int i = 0; i < 3; ++i) {
        const double v = rotations[o][i] * s.x[i] + shifts[o][i];
        t.x[i] = v - std::floor(v);
        key[static_cast<size_t>(i)] = std::lround(t.x[i] * 1e6) % 1000000;
      }
      if (!seen.insert(key).second) continue;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          // Isotropic: U* = U G*; the reciprocal metric of the monoclinic cell.
          const double gStar[3][3] = {{n[0] * n[0], 0, -n[0] * n[2] * std::cos(beta)},
                                      {0, n[1] * n[1], 0},
                                      {-n[0] * n[2] * std::cos(beta), 0, n[2] * n[2]}};
          t.uStar[i][j] =
              s.aniso ? rotations[o][i] * rotations[o][j] * n[i] * n[j] * uZr[i][j] : s.uIso * gStar[i][j];
        }
      atoms.push_back(t);
    }
  }
  return atoms;
}

std::complex<double> ModelStructureFactor(const std::vector<Scatterer>& atoms, const int h[3]) {
  const double a = 5.5, b = 6.0, c = 6.5, beta = 100.0 * M_PI / 180.0;
  const double as = 1.0 / (a * std::sin(beta)), bs = 1.0 / b, cs = 1.0 / (c * std::sin(beta));
  const double q2 = h[0] * h[0] * as * as + h[1] * h[1] * bs * bs + h[2] * h[2] * cs * cs -
                    2.0 * h[0] * h[2] * as * cs * std::cos(beta);
  std::complex<double> f = 0.0;
  for (const Scatterer& t : atoms) {
    double huh = 0.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) huh += h[i] * t.uStar[i][j] * h[j];
    const double phase = 2.0 * M_PI * (h[0] * t.x[0] + h[1] * t.x[1] + h[2] * t.x[2]);
    f +=
        t.occupancy * t.element->FormFactor(q2 / 4.0) * std::exp(-2.0 * M_PI * M_PI * huh) * std::polar(1.0, phase);
  }
  return f;
}

// F(h) of asymmetric-unit contents: every voxel's orbit, found here with the
// run's operators on the grid.
std::complex<double> PriorStructureFactor(const MEMEngineState& engine, const std::vector<float>& contents,
                                          const int h[3]) {
  const int* n = engine.in_.grid;
  std::complex<double> f = 0.0;
  size_t k = 0;
  for (size_t t = 0; t < engine.threads_.size(); ++t) {
    const ThreadData* block = engine.threads_[t];
    for (int i = 0; i < block->voxelCount_; ++i, ++k) {
      const int* x = &block->coords_[3 * static_cast<size_t>(i)];
      std::set<std::array<int, 3>> orbit;
      for (const auto& m : engine.in_.operators) {
        std::array<int, 3> y;
        for (int r = 0; r < 3; ++r) {
          long v = std::lround(m[static_cast<size_t>(12 + r)] * n[r]);
          for (int c = 0; c < 3; ++c) v += std::lround(m[static_cast<size_t>(r + 4 * c)]) * x[c];
          y[static_cast<size_t>(r)] = static_cast<int>(((v % n[r]) + n[r]) % n[r]);
        }
        orbit.insert(y);
      }
      for (const auto& y : orbit)
        f += static_cast<double>(contents[k]) *
             std::polar(1.0,
                        2.0 * M_PI *
                            (h[0] * y[0] / double(n[0]) + h[1] * y[1] / double(n[1]) + h[2] * y[2] / double(n[2])));
    }
  }
  return f;
}

class ModelPriorFixture : public ::testing::Test {
protected:
  void SetUp() override {
    LoadTables();
    oska_test::MessageCapture capture;
    for (const char* symbol : {"Zr", "O"}) {
      Element* e = new Element;
      FindInTable(*e, symbol);
      species_.add(e);
    }
    ASSERT_EQ(LoadScatteringFactors(species_, OSKA_DATA_DIR), 0);
  }
  TypedVector<Element> species_;
};

struct Comparison {
  double factor = 0.0;     // common factor of the relative structure factors
  double worst = 0.0;      // largest difference after that factor
  double f000Error = 0.0;  // relative
};

// The prior's F(h)/F(000) against the model's for low-angle reflections.
Comparison CompareWithModel(const OutputRun& run, const std::vector<float>& plus,
                            const std::vector<Scatterer>& atoms) {
  const int zero[3] = {0, 0, 0};
  const std::complex<double> model0 = ModelStructureFactor(atoms, zero);
  const std::complex<double> prior0 = PriorStructureFactor(run.engine_, plus, zero);
  const int indices[][3] = {{1, 0, 0}, {0, 1, 1},  {1, 1, 0}, {-1, 1, 1}, {1, 1, 1},  {2, 0, 0},
                            {0, 2, 0}, {-1, 0, 2}, {1, 0, 2}, {2, 1, -1}, {-2, 2, 1}, {0, 3, 1}};
  std::vector<std::complex<double>> expected, got;
  double overlap = 0.0, norm = 0.0;
  for (const auto& h : indices) {
    expected.push_back(ModelStructureFactor(atoms, h) / model0.real());
    got.push_back(PriorStructureFactor(run.engine_, plus, h) / prior0.real());
    overlap += std::real(got.back() * std::conj(expected.back()));
    norm += std::norm(expected.back());
  }
  Comparison c;
  c.factor = overlap / norm;
  for (size_t k = 0; k < got.size(); ++k) c.worst = std::max(c.worst, std::abs(got[k] - c.factor * expected[k]));
  c.f000Error = std::fabs(prior0.real() / run.engine_.in_.f000Plus - 1.0);
  return c;
}

// To sin(theta)/lambda = 0.35 (A^-1) the prior's structure factors, relative
// to F(000), are the model's: displacements (anisotropic ones with their
// rotated copies), occupancies and positions all enter. Without the floor
// they agree to 1e-5 of F(000); the floor (0.1 % of the mean) adds a
// vacuum-shaped term of at most that size.
TEST_F(ModelPriorFixture, LowAngleStructureFactorsAreTheModels) {
  OutputRun run(MonoclinicRecipe(56, 60, 64), {});
  ASSERT_TRUE(run.Prepare());
  const std::string path = run.File("model.cif");
  oska_test::WriteTextFile(path, kModel);
  StructureModel model;
  std::string problem;
  ASSERT_TRUE(ReadStructureModel(path, model, problem)) << problem;
  const std::vector<Scatterer> atoms = CellAtoms(species_);
  ASSERT_EQ(atoms.size(), 4u + 4u + 2u);
  for (double floor : {0.0, kModelPriorFloor}) {
    std::vector<float> plus, minus;
    {
      oska_test::MessageCapture capture;
      ASSERT_TRUE(ComputeModelPrior(model, run.data_, run.engine_, OSKA_DATA_DIR, plus, minus, problem, floor))
          << problem;
    }
    EXPECT_TRUE(minus.empty());
    const Comparison c = CompareWithModel(run, plus, atoms);
    EXPECT_LT(c.f000Error, 1e-6);
    EXPECT_NEAR(c.factor, 1.0, floor == 0.0 ? 1e-5 : 2e-3) << floor;
    EXPECT_LT(c.worst, floor == 0.0 ? 1e-5 : 1e-3) << floor;
  }
}

std::vector<double> Priors(const MEMEngineState& engine, bool positive) {
  std::vector<double> values;
  for (size_t t = 0; t < engine.threads_.size(); ++t) {
    const std::vector<double>& p = positive ? engine.threads_[t]->priorPlus_ : engine.threads_[t]->priorMinus_;
    values.insert(values.end(), p.begin(), p.begin() + engine.threads_[t]->voxelCount_);
  }
  return values;
}

// The tables beside the built program, where the run looks for them.
void LocateTables() {
  static const bool located = LocateProgramDirectory(OSKA_BINARY);
  (void)located;
}

// Through the run's preparation: the model's values become the priors and
// the start, the run says the prior came from a file, and NAME_model.pgrid
// holds them so that a later run reads the same priors as a prior file.
TEST_F(ModelPriorFixture, RunTakesTheModelAsItsPriorAndWritesItForReuse) {
  LocateTables();
  EmptyStandardInput();
  OutputRun run(MonoclinicRecipe(22, 24, 26), {});
  const std::string path = run.File("model.cif");
  oska_test::WriteTextFile(path, kModel);
  run.data_.settings_.priorModelPath_ = path;
  ASSERT_TRUE(run.Prepare()) << run.output_;
  // Said before the work starts: Zr1 and O1 four times, O2 on the inversion centre twice.
  const size_t building =
      run.output_.find("Building the prior density from the 10 atoms of the structure model " + path + " ...\n");
  EXPECT_LT(building, run.output_.find("Prior density from the structure model " + path)) << run.output_;
  EXPECT_NE(run.output_.find("Prior density from the structure model " + path), std::string::npos) << run.output_;
  EXPECT_EQ(run.data_.settings_.usePrior_, 1);
  StructureModel model;
  std::string problem;
  ASSERT_TRUE(ReadStructureModel(path, model, problem));
  std::vector<float> plus, minus;
  {
    oska_test::MessageCapture capture;
    ASSERT_TRUE(ComputeModelPrior(model, run.data_, run.engine_, OSKA_DATA_DIR, plus, minus, problem));
  }
  const std::vector<double> priors = Priors(run.engine_, true);
  ASSERT_EQ(priors.size(), plus.size());
  double sum = 0.0;
  size_t k = 0;
  for (size_t t = 0; t < run.engine_.threads_.size(); ++t) {
    const ThreadData* block = run.engine_.threads_[t];
    for (int i = 0; i < block->voxelCount_; ++i, ++k) {
      ASSERT_EQ(priors[k], static_cast<double>(plus[k])) << k;
      ASSERT_EQ(block->rhoPlus_.p_[i], priors[k]) << k;  // no restart: the run starts from the prior
      sum += block->multiplicity_[static_cast<size_t>(i)] * priors[k];
    }
  }
  EXPECT_NEAR(sum, run.engine_.in_.f000Plus, 1e-5 * run.engine_.in_.f000Plus);

  const std::string written = ModelPriorPath(run.data_.settings_.pgridPath_);
  EXPECT_EQ(written, run.File("sample_model.pgrid"));
  OutputRun again(MonoclinicRecipe(22, 24, 26), {});
  {
    std::ifstream from(written, std::ios::binary);
    std::ofstream to(again.File("sample_prior.pgrid"), std::ios::binary);
    to << from.rdbuf();
  }
  again.data_.settings_.usePrior_ = 1;
  ASSERT_TRUE(again.Prepare());
  EXPECT_EQ(again.data_.settings_.usePrior_, 1) << again.output_;
  const std::vector<double> reread = Priors(again.engine_, true);
  ASSERT_EQ(reread.size(), priors.size());
  for (size_t j = 0; j < priors.size(); ++j) ASSERT_NEAR(reread[j], priors[j], 1e-6 * std::fabs(priors[j])) << j;
}

// Neutron data with a negative channel: the atoms with a negative scattering
// length (Ti) make the negative prior, the others the positive one; each is
// scaled to its own total and keeps its sign everywhere.
TEST_F(ModelPriorFixture, NeutronChannelsTakeTheAtomsOfTheirSign) {
  LocateTables();
  EmptyStandardInput();
  DataSetRecipe recipe = MonoclinicRecipe(22, 24, 26);
  recipe.f000Minus = -13.752;
  OutputRun run(recipe, {});
  std::string text = kModel;
  text.replace(text.find("Zr1 Zr"), 6, "Ti1 Ti").replace(text.find("\nZr1 0.012"), 4, "\nTi1");
  const std::string path = run.File("tio.cif");
  oska_test::WriteTextFile(path, text);
  run.data_.settings_.priorModelPath_ = path;
  ASSERT_TRUE(run.Prepare()) << run.output_;
  EXPECT_NE(run.output_.find("neutron scattering"), std::string::npos) << run.output_;
  const std::vector<double> plus = Priors(run.engine_, true), minus = Priors(run.engine_, false);
  double sumPlus = 0.0, sumMinus = 0.0, deepest = 0.0;
  const int* deepestAt = nullptr;
  size_t k = 0;
  for (size_t t = 0; t < run.engine_.threads_.size(); ++t) {
    const ThreadData* block = run.engine_.threads_[t];
    for (int i = 0; i < block->voxelCount_; ++i, ++k) {
      ASSERT_GT(plus[k], 0.0);
      ASSERT_LT(minus[k], 0.0);
      const int m = block->multiplicity_[static_cast<size_t>(i)];
      sumPlus += m * plus[k];
      sumMinus += m * minus[k];
      if (minus[k] < deepest) {
        deepest = minus[k];
        deepestAt = &block->coords_[3 * static_cast<size_t>(i)];
      }
    }
  }
  EXPECT_NEAR(sumPlus, run.engine_.in_.f000Plus, 1e-5 * run.engine_.in_.f000Plus);
  EXPECT_NEAR(sumMinus, -13.752, 1e-5 * 13.752);
  ASSERT_NE(deepestAt, nullptr);
  // Ti at 0.2758 0.0404 0.2089 or one of its copies: the asymmetric unit's
  // representative may be any of them.
  const double sites[4][3] = {
      {0.2758, 0.0404, 0.2089}, {0.7242, 0.5404, 0.2911}, {0.7242, 0.9596, 0.7911}, {0.2758, 0.4596, 0.7089}};
  double nearest = 1e9;
  for (const auto& site : sites) {
    double d2 = 0.0;
    for (int r = 0; r < 3; ++r) {
      double d = deepestAt[r] / double(recipe.grid[r]) - site[r];
      d -= std::round(d);
      d2 += d * d * recipe.cell[r] * recipe.cell[r];
    }
    nearest = std::min(nearest, std::sqrt(d2));
  }
  EXPECT_LT(nearest, 0.2);
}

struct RefusedModel {
  const char* name;
  std::string text;  // "" : the file is missing
  double f000Minus;
  const char* reason;
  double cellLength = 0.0;  // a cubic cell of this edge instead of the recipe's
};

class ModelPriorRefusal : public ::testing::TestWithParam<RefusedModel> {};

// A model that cannot be used is reported with its reason; the run goes on
// with the flat prior, as after an unreadable prior file.
TEST_P(ModelPriorRefusal, LeavesTheFlatPrior) {
  LoadTables();
  LocateTables();
  EmptyStandardInput();
  DataSetRecipe recipe = MonoclinicRecipe(12, 12, 12);
  recipe.f000Minus = GetParam().f000Minus;
  if (GetParam().cellLength > 0.0) {
    const double cube[6] = {GetParam().cellLength, GetParam().cellLength, GetParam().cellLength, 90, 90, 90};
    for (int k = 0; k < 6; ++k) recipe.cell[k] = cube[k];
  }
  OutputRun run(recipe, {});
  const std::string path = run.File("model.cif");
  if (!GetParam().text.empty()) oska_test::WriteTextFile(path, GetParam().text);
  run.data_.settings_.priorModelPath_ = path;
  ASSERT_TRUE(run.Prepare());
  EXPECT_NE(run.output_.find("The prior density could not be built from the structure model " + path),
            std::string::npos)
      << run.output_;
  EXPECT_NE(run.output_.find(GetParam().reason), std::string::npos) << run.output_;
  EXPECT_NE(run.output_.find("Flat prior will be used.\nPress Enter key to continue.\n"), std::string::npos);
  EXPECT_EQ(run.data_.settings_.usePrior_, 0);
  EXPECT_FALSE(oska_test::FileExists(run.File("sample_model.pgrid")));
  const double flat = run.engine_.in_.f000Plus / run.engine_.cellVoxelCount_;
  for (double p : Priors(run.engine_, true)) ASSERT_DOUBLE_EQ(p, flat);
}

std::string WithElement(const char* symbol) {
  std::string text = kModel;
  return text.replace(text.find("O1 O "), 5, std::string("O1 ") + symbol + " ");
}

// The model with a further oxygen O3 at x, y of O1's z.
std::string WithSecondO1(double x, double y) {
  char site[96];
  std::snprintf(site, sizeof site, "O3 O %.4f %.4f 0.3406 0.007 1\n", x, y);
  std::string text = kModel;
  return text.insert(text.find("O2 O "), site);
}

INSTANTIATE_TEST_SUITE_P(Models, ModelPriorRefusal,
                         ::testing::Values(RefusedModel{"Missing", "", 0.0, "the file cannot be opened"},
                                           RefusedModel{"NotInTheElementTable", WithElement("Ds"), 0.0,
                                                        "Ds is not in the element table"},
                                           RefusedModel{"OverlappingAtoms", WithSecondO1(0.0703, 0.3559), 0.0,
                                                        "site O1 at (0.0703, 0.3359, 0.3406) and site O3 at "
                                                        "(0.0703, 0.3559, 0.3406) are 0.120 A apart"},
                                           RefusedModel{"NoNegativeScatterer", kModel, -5.0,
                                                        "no atoms that scatter into the negative"},
                                           // Zr's widest Gaussian would reach over some 30 cells of 0.3 A.
                                           RefusedModel{"TinyCell", kModel, 0.0, "the cell is too small", 0.3}),
                         [](const ::testing::TestParamInfo<RefusedModel>& info) { return info.param.name; });

}  // namespace
