// Structure models from small-molecule CIF files: symmetry from each of its
// sources, the atoms of the cell, displacements and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "chemistry/StructureModel.h"
#include "support/TestSupport.h"

using oska_test::ReadTextFile;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

const char kCell[] =
    "_cell_length_a 5.5\n_cell_length_b 6.0\n_cell_length_c 6.5\n"
    "_cell_angle_alpha 90\n_cell_angle_beta 100\n_cell_angle_gamma 90\n";

const char kSymopLoop[] =
    "loop_\n_space_group_symop_operation_xyz\n'x, y, z'\n'-x, y+1/2, -z+1/2'\n'-x, -y, -z'\n'x, -y+1/2, z+1/2'\n";

const char kSites[] =
    "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
    "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n_atom_site_occupancy\n"
    "Zr1 Zr4+ 0.2758 0.0404 0.2089 0.004 1\n"
    "O1 O 0 0 0 0.006 0.5\n";  // on an inversion centre: two atoms in the cell

const char kAniso[] =
    "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
    "_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\n"
    "Zr1 0.004 0.005 0.006 0.001 0.0015 -0.0008\n";

bool Read(const TempDir& dir, const std::string& text, StructureModel& model, std::string& problem) {
  const std::string path = dir.File("model.cif");
  WriteTextFile(path, text);
  return ReadStructureModel(path, model, problem);
}

int CountElement(const StructureModel& model, const std::string& element) {
  int count = 0;
  for (const ModelAtom& atom : model.atoms) count += atom.element == element ? 1 : 0;
  return count;
}

struct SymmetryCase {
  const char* name;
  std::string symmetry;
  const char* source;
};

class ModelSymmetry : public ::testing::TestWithParam<SymmetryCase> {};

// P 1 21/c 1 from its operators, its symbol or its number: the same cell.
TEST_P(ModelSymmetry, EverySourceGivesTheAtomsOfTheCell) {
  TempDir dir;
  StructureModel model;
  std::string problem;
  ASSERT_TRUE(Read(dir, std::string("data_test\n") + kCell + GetParam().symmetry + kSites, model, problem))
      << problem;
  EXPECT_EQ(problem, "");
  EXPECT_EQ(model.operatorCount, 4);
  EXPECT_EQ(model.listedSites, 2);
  EXPECT_EQ(CountElement(model, "Zr"), 4);
  EXPECT_EQ(CountElement(model, "O"), 2);
  EXPECT_NE(model.symmetrySource.find(GetParam().source), std::string::npos) << model.symmetrySource;
  EXPECT_DOUBLE_EQ(model.cell[4], 100.0);
  for (const ModelAtom& atom : model.atoms) {
    for (double f : atom.fract) {
      EXPECT_GE(f, 0.0);
      EXPECT_LT(f, 1.0);
    }
    if (atom.element == "O") {
      EXPECT_DOUBLE_EQ(atom.occupancy, 0.5);
    }
  }
  // The image by -x, y+1/2, -z+1/2.
  bool found = false;
  for (const ModelAtom& atom : model.atoms)
    found |= std::fabs(atom.fract[0] - 0.7242) < 1e-9 && std::fabs(atom.fract[1] - 0.5404) < 1e-9 &&
             std::fabs(atom.fract[2] - 0.2911) < 1e-9;
  EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Sources, ModelSymmetry,
                         ::testing::Values(SymmetryCase{"Operators", kSymopLoop, "operators of the file"},
                                           SymmetryCase{"Symbol", "_symmetry_space_group_name_H-M 'P 1 21/c 1'\n",
                                                        "P 1 21/c 1"},
                                           SymmetryCase{"Number", "_space_group_IT_number 14\n", "number 14"}),
                         [](const ::testing::TestParamInfo<SymmetryCase>& info) { return info.param.name; });

// U* of a symmetry copy is R U* R^T: the mirror-like part of -x, y+1/2, -z+1/2
// turns the signs of U12 and U23 and keeps U13.
TEST(StructureModel, AnisotropicDisplacementsFollowTheOperators) {
  TempDir dir;
  StructureModel model;
  std::string problem;
  ASSERT_TRUE(Read(dir, std::string("data_t\n") + kCell + kSymopLoop + kSites + kAniso, model, problem)) << problem;
  std::vector<const ModelAtom*> zr;
  for (const ModelAtom& atom : model.atoms)
    if (atom.element == "Zr") zr.push_back(&atom);
  ASSERT_EQ(zr.size(), 4u);
  const double as = 1.0 / (5.5 * std::sin(100.0 * M_PI / 180.0)), bs = 1.0 / 6.0;
  const ModelAtom& first = *zr[0];
  ASSERT_TRUE(first.anisotropic);
  EXPECT_NEAR(first.uStar[0], 0.004 * as * as, 1e-12);
  EXPECT_NEAR(first.uStar[3], 0.001 * as * bs, 1e-12);
  const ModelAtom& second = *zr[1];  // -x, y+1/2, -z+1/2
  for (int k : {0, 1, 2, 4}) EXPECT_NEAR(second.uStar[k], first.uStar[k], 1e-15) << k;
  for (int k : {3, 5}) EXPECT_NEAR(second.uStar[k], -first.uStar[k], 1e-15) << k;
  const ModelAtom& third = *zr[2];  // -x, -y, -z
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(third.uStar[k], first.uStar[k], 1e-15) << k;
  for (const ModelAtom& atom : model.atoms)
    if (atom.element == "O") {
      EXPECT_FALSE(atom.anisotropic);
    }
}

TEST(StructureModel, WithoutSymmetryTheModelIsP1AndSaysSo) {
  TempDir dir;
  StructureModel model;
  std::string problem;
  ASSERT_TRUE(Read(dir, std::string("data_t\n") + kCell + kSites, model, problem));
  EXPECT_NE(problem.find("taken as P 1"), std::string::npos);
  EXPECT_EQ(model.atoms.size(), 2u);
}

// The example's own model: Si on 8a of F d -3 m (origin choice 2), 192
// operators, eight atoms in the cell.
TEST(StructureModel, SiliconExampleHasEightAtoms) {
  StructureModel model;
  std::string problem;
  ASSERT_TRUE(ReadStructureModel(std::string(OSKA_SOURCE_DIR) + "/examples/si/si_model.cif", model, problem))
      << problem;
  EXPECT_EQ(model.operatorCount, 192);
  EXPECT_EQ(model.atoms.size(), 8u);
  EXPECT_NEAR(model.atoms[0].uIso, 0.46 / (8 * M_PI * M_PI), 1e-6);
}

struct RefusalCase {
  const char* name;
  std::string text;  // "" : no file at all
  const char* reason;
};

class ModelRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ModelRefusal, IsReportedWithItsReason) {
  TempDir dir;
  StructureModel model;
  std::string problem;
  const bool read = GetParam().text.empty() ? ReadStructureModel(dir.File("none.cif"), model, problem)
                                            : Read(dir, GetParam().text, model, problem);
  EXPECT_FALSE(read);
  EXPECT_NE(problem.find(GetParam().reason), std::string::npos) << problem;
}

const std::string kHead = std::string("data_t\n") + kCell + kSymopLoop;
const std::string kSiteHead =
    "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
    "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n_atom_site_occupancy\n";

INSTANTIATE_TEST_SUITE_P(
    Files, ModelRefusal,
    ::testing::Values(
        RefusalCase{"Missing", "", "cannot be opened"},
        RefusalCase{"NotCif", "this is not a CIF file\n\"unbalanced\n", ""},
        RefusalCase{"NoSites", kHead, "no data block with atom sites"},
        RefusalCase{"NoCell", std::string("data_t\n") + kSymopLoop + kSites, "no usable cell"},
        RefusalCase{"UnknownElement", kHead + kSiteHead + "Q1 Qq 0.1 0.2 0.3 0.01 1\n", "unknown element"},
        RefusalCase{"NegativeOccupancy", kHead + kSiteHead + "O1 O 0.1 0.2 0.3 0.01 -1\n", "occupancy"},
        RefusalCase{"MissingCoordinate", kHead + kSiteHead + "O1 O 0.1 ? 0.3 0.01 1\n", "coordinates missing"},
        RefusalCase{"NegativeU", kHead + kSiteHead + "O1 O 0.1 0.2 0.3 -0.01 1\n", "Uiso"},
        RefusalCase{"HugeU", kHead + kSiteHead + "O1 O 0.1 0.2 0.3 1e6 1\n", "above 1 A^2"},
        // Values the CIF reader would turn into 0 (Uiso) or 1 (occupancy) without a word.
        RefusalCase{"WordForU", kHead + kSiteHead + "O1 O 0.1 0.2 0.3 abc 1\n",
                    "site O1: negative or unreadable Uiso (\"abc\")"},
        RefusalCase{"NanForU", kHead + kSiteHead + "O1 O 0.1 0.2 0.3 nan 1\n",
                    "site O1: negative or unreadable Uiso"},
        RefusalCase{"UnknownU", kHead + kSiteHead + "O1 O 0.1 0.2 0.3 ? 1\n",
                    "site O1: negative or unreadable Uiso"},
        RefusalCase{"InapplicableU", kHead + kSiteHead + "O1 O 0.1 0.2 0.3 . 1\n",
                    "site O1: negative or unreadable Uiso"},
        RefusalCase{"WordForOccupancy", kHead + kSiteHead + "O1 O 0.1 0.2 0.3 0.01 abc\n",
                    "site O1: occupancy not usable (\"abc\")"},
        RefusalCase{"NanForOccupancy", kHead + kSiteHead + "O1 O 0.1 0.2 0.3 0.01 nan\n",
                    "site O1: occupancy not usable"},
        // Atoms closer than 0.5 A after the symmetry expansion, also across the cell's edge.
        RefusalCase{
            "OverlappingSites", kHead + kSiteHead + "O1 O 0.1 0.2 0.3 0.01 1\nO2 O 0.13 0.2 0.3 0.01 1\n",
            "site O1 at (0.1000, 0.2000, 0.3000) and site O2 at (0.1300, 0.2000, 0.3000) are 0.165 A apart"},
        RefusalCase{
            "OverlapAcrossTheCellEdge",
            kHead + kSiteHead + "O1 O 0.995 0.2 0.3 0.01 1\nO2 O 0.004 0.2 0.3 0.01 0.6\n",
            "site O1 at (0.9950, 0.2000, 0.3000) and site O2 at (0.0040, 0.2000, 0.3000) are 0.050 A apart"},
        RefusalCase{"CopyBesideItsSite", kHead + kSiteHead + "O1 O 0.02 0 0 0.01 1\n",
                    "site O1 at (0.0200, 0.0000, 0.0000) and its symmetry copy O1 at (0.9800, 0.0000, 0.0000) are "
                    "0.220 A apart"},
        // One mistyped operator (-x, y+1/2, -z for -x, y+1/2, -z+1/2).
        RefusalCase{"OperatorsNotAGroup",
                    std::string("data_t\n") + kCell +
                        "loop_\n_space_group_symop_operation_xyz\n'x, y, z'\n'-x, y+1/2, -z'\n'-x, -y, -z'\n"
                        "'x, -y+1/2, z+1/2'\n" +
                        kSites,
                    "the 4 symmetry operators of the file are not a group: "},
        // A number beyond a long integer in an operator (a fuzz finding, kept
        // whole under tests/data/fuzz/model).
        RefusalCase{"OperatorNumberTooLong",
                    std::string("data_t\n") + kCell +
                        "loop_\n_space_group_symop_operation_xyz\n'x, y, z+44444444444444444444444441/4'\n" +
                        kSites,
                    "holds a number of more than 6 digits"},
        RefusalCase{"OperatorNumberFinding",
                    ReadTextFile(OSKA_TEST_DATA_DIR "/fuzz/model/operator_number_overflow.cif"),
                    "holds a number of more than 6 digits"},
        // Angles of a nearly flat cell (a fuzz finding): lattice planes 0.3 A
        // apart, whose images the overlap check would search for minutes.
        RefusalCase{"FlatCell",
                    std::string("data_t\n_cell_length_a 3.25\n_cell_length_b 3.25\n_cell_length_c 5.2\n"
                                "_cell_angle_alpha 91\n_cell_angle_beta 29\n_cell_angle_gamma 120\n") +
                        kSites,
                    "the cell is too small or too flat (lattice planes closer than 1 A)"},
        RefusalCase{"FlatCellFinding", ReadTextFile(OSKA_TEST_DATA_DIR "/fuzz/model/flat_cell_timeout.cif"),
                    "the cell is too small or too flat"},
        RefusalCase{"AnisoNotPositive",
                    kHead + kSites +
                        "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n"
                        "_atom_site_aniso_U_33\n_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n"
                        "_atom_site_aniso_U_23\nZr1 0.004 0.004 0.004 0.006 0 0\n",
                    "not positive definite"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace

// "?" or "." for an occupancy may mean a full site: taken as 1, and said so.
TEST(StructureModel, UnknownOccupancyIsOneAndSaidSo) {
  for (const char* value : {"?", "."}) {
    SCOPED_TRACE(value);
    TempDir dir;
    StructureModel model;
    std::string problem;
    ASSERT_TRUE(Read(dir, kHead + kSiteHead + "O1 O 0.1 0.2 0.3 0.01 " + value + "\n", model, problem)) << problem;
    EXPECT_EQ(problem, std::string("site O1: occupancy \"") + value + "\" taken as 1.");
    ASSERT_FALSE(model.atoms.empty());
    EXPECT_EQ(model.atoms[0].occupancy, 1.0);
  }
  // Uiso unknown beside an anisotropic tensor: the tensor is the displacement.
  TempDir dir;
  StructureModel model;
  std::string problem;
  EXPECT_TRUE(Read(dir, kHead + kSiteHead + "Zr1 Zr 0.2758 0.0404 0.2089 ? 1\n" + kAniso, model, problem))
      << problem;
}

// Sites that do not overlap: a site on a special position (its copies are
// one atom) and the alternative positions of a disordered atom, whose
// occupancies add up to 1, however close.
TEST(StructureModel, SpecialPositionsAndDisorderAreNoOverlap) {
  TempDir dir;
  StructureModel model;
  std::string problem;
  EXPECT_TRUE(Read(dir,
                   kHead + kSiteHead +
                       "O1 O 0 0 0 0.01 1\nO2 O 0.1 0.2 0.3 0.01 0.6\n"
                       "O3 O 0.12 0.2 0.3 0.01 0.4\nO4 O 0.52 0.5 0.5 0.01 0.5\n",
                   model, problem))
      << problem;
  // O1 twice (inversion centre), O2 and O3 four times, O4 with its inversion copy 0.22 A away four times.
  EXPECT_EQ(model.atoms.size(), 14u);
}
