// The BayMEM reader: symmetry from centring vectors times operators or from
// the symbol, F(000) from the 0 0 0 line, unusable uncertainties set aside,
// and damaged files that end with a message instead of a crash or a hang.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DataSetTestSupport.h"
#include "core/Matrix4D.h"

using namespace oska_test;

namespace {

// A monoclinic cell with beta 100, which is what makes the b-unique P 21/c setting fit.
const char kCell[] = "cell 5 6 7 90 100 90\n";
// P 1 21/c 1 in x1, x2, x3 (one translation written as -1/2).
const char kP21cOperators[] =
    "symmetry\n x1,x2,x3\n -x1,x2-1/2,-x3+1/2\n -x1,-x2,-x3\n x1,-x2+1/2,x3+1/2\nendsymmetry\n";
// The primitive half of I 2 2 2. The body-centring vector in a case below supplies the other half.
const char kI222Primitive[] = "symmetry\nx1,x2,x3\n-x1,-x2,x3\n-x1,x2,-x3\nx1,-x2,-x3\nendsymmetry\n";
// Reflection lines are h k l A B sigma: 1 0 0, 0 1 1 and 0 2 0, with sigmas 1, 0.5 and 1.
const char kReflections[] = "fbegin\n1 0 0 10 0 1\n0 1 1 5 2 0.5\n0 2 0 4 0 1\nendf\n";

// Every file gets a title line and the required "dimension 3" line first.
std::string BayMEM(const std::string& body) { return "title Test data\ndimension 3\n" + body; }

struct Loaded {
  std::unique_ptr<MEMData3D> data;
  bool ok = false;
  std::string messages;
};

// Writes the text to test.BayMEM in a fresh temporary directory, loads it, and returns the data,
// the success flag and the captured messages.
Loaded Load(const std::string& text) {
  TempDir dir;
  Loaded result;
  result.data = LoadDataFile(dir, "test.BayMEM", text, result.ok, result.messages);
  return result;
}

// Looks for a non-identity operator whose rotation is the identity and whose translation equals
// the given one exactly. The layout is the same column order, so m[c * 4 + r] is row r, column c.
bool HoldsTranslation(const MEMData& data, double x, double y, double z) {
  for (size_t i = 0; i < data.cell_.operators_.size(); ++i) {
    const auto* op = static_cast<const Matrix4D*>(data.cell_.operators_[i]);
    if (op->IsIdentity()) continue;
    bool pure = true;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) pure = pure && op->m[c * 4 + r] == (r == c ? 1.0 : 0.0);
    if (pure && op->m[12] == x && op->m[13] == y && op->m[14] == z) return true;
  }
  return false;
}

}  // namespace

TEST(BayMEMFile, GroupFromCentringVectorsOperatorsOrSymbol) {
  struct Case {
    const char* name;
    std::string text;
    int number;
    int setting;
    const char* symbol;
  };
  const Case cases[] = {
      {"centring vector 0 0 0 only",
       BayMEM(std::string(kCell) + "centers\n0 0 0\nendcenters\n" + kP21cOperators + kReflections), 14, 1,
       "P 21/c"},
      {"body centring written as 0.5 0.5 0.5 doubles the list",
       BayMEM(std::string("cell 5 6 7 90 90 90\ncenters\n0 0 0\n0.5 0.5 0.5\nendcenters\n") + kI222Primitive +
              kReflections),
       23, 1, "I 2 2 2"},
      {"no centers and no symmetry: the symbol, origin choice 2",
       BayMEM("cell 5.43 5.43 5.43 90 90 90\nspacegroup F d -3 m\n" + std::string(kReflections)), 227, 2,
       "F d -3 m"},
      {"operators without centring vectors and without a symbol",
       BayMEM(std::string(kCell) + kP21cOperators + kReflections), 14, 1, "P 21/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded r = Load(c.text);
    ASSERT_TRUE(r.ok) << r.messages;
    EXPECT_EQ(r.data->cell_.number_, c.number);
    EXPECT_EQ(r.data->cell_.setting_, c.setting);
    EXPECT_STREQ(r.data->cell_.symbol_, c.symbol);
  }
}

TEST(BayMEMFile, OperatorsMatchingNoGroupFormACustomGroupAndAreKept) {
  // P 21/c with its origin moved by 1/8 along a (a group, but no setting of
  // the table), times two centring vectors.
  Loaded r =
      Load(BayMEM(std::string(kCell) +
                  "centers\n0 0 0\n0.5 0.5 0.5\nendcenters\n"
                  "symmetry\nx1,x2,x3\n-x1+1/4,x2+1/2,-x3+1/2\n-x1+1/4,-x2,-x3\nx1,-x2+1/2,x3+1/2\nendsymmetry\n" +
                  kReflections));
  ASSERT_TRUE(r.ok) << r.messages;
  EXPECT_STREQ(r.data->cell_.symbol_, "Custom");
  EXPECT_EQ(r.data->cell_.operators_.size(), 8u);
  EXPECT_TRUE(HoldsTranslation(*r.data, 0.5, 0.5, 0.5));
  // The engine builds the operators again: a custom list must survive that.
  r.data->cell_.BuildOperators();
  EXPECT_EQ(r.data->cell_.operators_.size(), 8u);
  // The body centring makes 1 0 0 (h + k + l odd) systematically absent.
  EXPECT_EQ(r.data->isolatedCount_, 2);
}

// Three of the four operators of P 21/c: no group, with or without centring
// vectors; refused naming a product the list lacks.
TEST(BayMEMFile, OperatorsThatAreNoGroupAreRefused) {
  const std::string threeOperators = "symmetry\nx1,x2,x3\n-x1,x2+1/2,-x3+1/2\n-x1,-x2,-x3\nendsymmetry\n";
  struct Case {
    const char* name;
    std::string centring;
    const char* message;
  };
  // Six is two centring vectors times three operators. The message must name the count and the way
  // it was built.
  const Case cases[] = {
      {"centring vectors times operators", "centers\n0 0 0\n0.5 0.5 0.5\nendcenters\n",
       "The 6 symmetry operators of the file (centring vectors times operators) are not a group: "},
      {"operators alone", "", "The 3 symmetry operators of the file are not a group: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded r = Load(BayMEM(std::string(kCell) + c.centring + threeOperators + kReflections));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
    EXPECT_NE(r.messages.find(", which the list lacks.\n"), std::string::npos) << r.messages;
  }
}

TEST(BayMEMFile, ReflectionsElectronsGridAndTitle) {
  // voxel before cell; the 0 0 0 line gives F(000) over the electrons line.
  Loaded r = Load(BayMEM("voxel 10 12 14\n" + std::string(kCell) +
                         "spacegroup P -1\nelectrons 99\n"
                         "fbegin\n0 0 0 120 0 1\n1 0 0 10 -3 2\n0 1 0 5 0 0.5\nendf\n"));
  ASSERT_TRUE(r.ok) << r.messages;
  MEMData& data = *r.data;
  EXPECT_STREQ(data.title_, "Test");
  EXPECT_EQ(data.totalScattering_[0], 120.0);
  EXPECT_EQ(data.cell_.number_, 2);
  ASSERT_EQ(data.isolatedCount_, 2);
  EXPECT_EQ(data.groupCount_ + data.unobservedCount_, 0);
  EXPECT_EQ(data.gridSize_[0], 10);
  EXPECT_EQ(data.gridSize_[2], 14);
  // The voxel volume follows the cell read after the voxel line.
  EXPECT_NEAR(data.voxelVolume_, data.cell_.basis_.Determinant() / (10.0 * 12 * 14), 1e-12);
  // Worked value: 5 x 6 x 7 x sin 100 degrees is about 206.8.
  EXPECT_GT(data.cell_.basis_.Determinant(), 200.0);
  EXPECT_EQ(OwnIndices(data, 0), (std::array<int, 3>{1, 0, 0}));
  EXPECT_EQ(data.Reflection(0)->fObs_[0], 10.0);
  EXPECT_EQ(data.Reflection(0)->invSigma_, 0.5);
  EXPECT_EQ(data.Reflection(1)->invSigma_, 2.0);
}

TEST(BayMEMFile, InverseSigmaFollowsScio) {
  TempDir dir;
  auto data = NewDataSet(dir, "x.BayMEM", BayMEM(std::string(kCell) + kReflections));
  // With scio set to 0.25, sigmas 1 and 0.5 give invSigma 0.5 and 1.0 instead of 1 and 2, as if
  // each uncertainty were doubled.
  data->settings_.scio_ = 0.25f;
  MessageCapture capture;
  ASSERT_TRUE(data->Load()) << capture.text();
  EXPECT_DOUBLE_EQ(data->Reflection(0)->invSigma_, 0.5);
  EXPECT_DOUBLE_EQ(data->Reflection(1)->invSigma_, 1.0);
}

TEST(BayMEMFile, UnusableUncertaintiesAreSetAsideAndCounted) {
  Loaded r =
      Load(BayMEM(std::string(kCell) + "fbegin\n1 0 0 10 0 0\n0 1 0 10 0 -1\n0 0 1 10 0 nan\n1 1 0 10 0 inf\n"
                                       "1 0 1 10 0 1e-320\n0 1 1 10 0 2\nendf\n"));
  ASSERT_TRUE(r.ok) << r.messages;
  EXPECT_NE(r.messages.find("5 reflections with a standard uncertainty that is zero, negative or not finite, "
                            "or a value that is not finite, were set aside (skipped).\n"),
            std::string::npos)
      << r.messages;
  ASSERT_EQ(r.data->isolatedCount_, 1);
  EXPECT_TRUE(std::isfinite(r.data->Reflection(0)->invSigma_));
}

TEST(BayMEMFile, DamagedFilesEndWithAMessage) {
  const std::string longLine(300, '7');
  struct Case {
    const char* name;
    std::string text;
    bool loaded;
    const char* message;  // empty: none expected
    int isolated;
  };
  // An unterminated block still keeps what was read. In the junk case only 1 0 0 survives, because
  // 1.5 0 0 has a non-integer index. The two singular or malformed symmetry lines are counted in
  // the message. An empty file loads with nothing.
  const Case cases[] = {
      {"dimension 2", "dimension 2\n" + std::string(kCell) + kReflections, false,
       "Dimension other than 3 is not supported.\n", 0},
      {"centers block that never ends", BayMEM(std::string(kCell) + kReflections + "centers\n0 0 0\n"), true, "",
       3},
      {"symmetry block that never ends",
       BayMEM(std::string(kCell) + kReflections + "centers\n0 0 0\nendcenters\nsymmetry\nx1,x2,x3\n-x1,-x2,-x3\n"),
       true, "", 3},
      {"reflection block that never ends", BayMEM(std::string(kCell) + "fbegin\n1 0 0 10 0 1\n0 1 0 3 0 1\n"), true,
       "", 2},
      {"junk and overlong lines in the blocks",
       BayMEM(std::string(kCell) + "centers\nzero\n0 0 0\nendcenters\nsymmetry\nx1,x2,x3\nq1,x2\n" + longLine +
              "\n-x1,-x2,-x3\nendsymmetry\nfbegin\n1 0 0 10 0 1\nnot a reflection\n1 2\n" + longLine +
              "\n1.5 0 0 1 0 1\nendf\n"),
       true, "lines of the reflection block are not reflections (h k l A B sigma); they are skipped.\n", 1},
      {"operators that map no lattice onto itself",
       BayMEM(std::string(kCell) +
              "centers\n0 0 0\nendcenters\nsymmetry\nx1,x1,x3\n1/2x1,x2,x3\nx1,x2,x3\n"
              "-x1,-x2,-x3\nendsymmetry\n" +
              kReflections),
       true, "2 lines of the symmetry block are not symmetry operators in x1, x2, x3", 3},
      {"a repeated end word opens no block",
       BayMEM(std::string(kCell) + "centers\n0 0 0\nendcenters\nendcenters\n" + kReflections), true, "", 3},
      // ("Fd-3m" without blanks is a BNS symbol of the magnetic table.)
      {"symbol not in the table and no operators", BayMEM(std::string(kCell) + "spacegroup Fd-3q\n" + kReflections),
       false, "The space group \"Fd-3q\" is not in the space-group table, and the file gives no operators.\n", 0},
      {"no cell", BayMEM("cell 0 6 7 90 90 90\n" + std::string(kReflections)), false, "describe no unit cell", 0},
      {"voxel line with a zero", BayMEM("voxel 0 8 8\n" + std::string(kCell) + kReflections), true,
       "does not give three positive divisions", 3},
      {"empty file", "", true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded r = Load(c.text);
    EXPECT_EQ(r.ok, c.loaded) << r.messages;
    // An empty expected message means the text is not checked.
    if (*c.message != '\0') {
      EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
    }
    if (!c.loaded) continue;
    // The per-kind counts must agree with the reflection list on every file that loaded.
    EXPECT_TRUE(r.data->CountsMatchList());
    EXPECT_EQ(r.data->isolatedCount_, c.isolated);
  }
}

TEST(BayMEMFile, MissingFileIsReported) {
  TempDir dir;
  UseProgramTables();
  MEMData3D data;
  data.settings_.dataPath_ = dir.File("none.BayMEM");
  data.settings_.fileType_ = 7;
  MessageCapture capture;
  EXPECT_FALSE(data.Load());
  // The expected text includes the full path and the system's error description.
  EXPECT_EQ(capture.text(),
            "Input file could not be opened.\n" + dir.File("none.BayMEM") + "\n  (No such file or directory)\n");
}

TEST(BayMEMFile, BinaryNoiseInsideTheBlocksEndsWithoutACrash) {
  std::string noise;
  // The noise is built by a fixed formula, so every run feeds the same 6000 bytes. After each
  // block keyword, the only demand is an ending without a crash, and consistent counts if the file
  // loads.
  for (int i = 0; i < 6000; ++i) noise.push_back(static_cast<char>((i * 7919 + i / 7) % 256));
  for (const char* block : {"fbegin\n", "centers\n", "symmetry\n", "title ", "voxel ", "cell "}) {
    SCOPED_TRACE(block);
    Loaded r = Load(BayMEM(std::string(kCell) + kReflections + block + noise));
    if (r.ok) {
      EXPECT_TRUE(r.data->CountsMatchList());
    }
  }
}
