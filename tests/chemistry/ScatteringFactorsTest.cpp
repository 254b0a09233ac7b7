// Reading form-factor coefficients and scattering lengths from "asfdc".
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "CapturedMessages.h"
#include "chemistry/Element.h"
#include "chemistry/ElementTable.h"
#include "chemistry/ScatteringFactors.h"
#include "support/TestSupport.h"

using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

Element* NewSpecies(const char* symbol, int z) {
  Element* species = new Element;
  // The loop stops at the terminator, so a one-letter symbol such as "O" copies one character and
  // leaves the second as the Element default.
  for (int i = 0; i < 2 && symbol[i] != '\0'; ++i) species->symbol_[i] = symbol[i];
  // The species is built without the element table, so each test sets the symbol and Z it wants
  // the asfdc search to see.
  species->atomicNumber_ = z;
  return species;
}

// Independent evaluation of a Gaussian sum: f(s) = sum a_i exp(-b_i s^2) + c.
template <size_t N>
double GaussianSum(const double (&a)[N], const double (&b)[N], double c, double s) {
  double f = c;
  for (size_t i = 0; i < N; ++i) f += a[i] * std::exp(-b[i] * s * s);
  return f;
}

// Silicon, Waasmaier & Kirfel, Acta Cryst. A51 (1995) 416.
const double kSiA5[5] = {5.275329, 3.191038, 1.511514, 1.356849, 2.519114};
const double kSiB5[5] = {2.631338, 33.730728, 0.081119, 86.288643, 1.170087};
const double kSiC5 = 0.145073;
// Silicon, International Tables Vol. C (1992), Table 6.1.1.4.
const double kSiA4[4] = {6.2915, 3.0353, 1.9891, 1.5410};
const double kSiB4[4] = {2.4386, 32.3337, 0.6785, 81.6937};
const double kSiC4 = 1.1407;

class ShippedScatteringFactors : public ::testing::Test {
protected:
  void SetUp() override {
    // ElementTable() is one table shared by every test, so it is cleared before loading, and again
    // in TearDown, so that no entry survives from an earlier test.
    ElementTable().clear();
    ASSERT_TRUE(LoadElementTable(OSKA_DATA_DIR));
  }
  void TearDown() override { ElementTable().clear(); }

  void AddSpecies(const char* symbol) {
    Element* element = new Element;
    FindInTable(*element, symbol);
    species_.add(element);
  }

  TypedVector<Element> species_;
};

}  // namespace

TEST_F(ShippedScatteringFactors, SiliconFormFactorMatchesPublishedCoefficients) {
  AddSpecies("Si");
  CapturedMessages messages;
  ASSERT_EQ(LoadScatteringFactors(species_, OSKA_DATA_DIR), 0);
  const Element& si = *species_[0];
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(si.coefficients_[2 * k], kSiA5[k]);
    EXPECT_EQ(si.coefficients_[2 * k + 1], kSiB5[k]);
  }
  EXPECT_EQ(si.coefficients_[Element::kCoefficientC], kSiC5);
  EXPECT_NEAR(si.asfdcValue_, 28.0855, 1e-9);

  for (double s : {0.0, 0.1, 0.25, 0.5, 1.0, 1.5, 2.0}) {
    SCOPED_TRACE(s);
    const double f = si.FormFactor(s * s);
    EXPECT_NEAR(f, GaussianSum(kSiA5, kSiB5, kSiC5, s), 1e-12);
    // The older four-Gaussian fit of the same atom agrees within its accuracy.
    EXPECT_NEAR(f, GaussianSum(kSiA4, kSiB4, kSiC4, s), 0.03);
  }
  // The Si five-Gaussian fit gives 13.998917 at s = 0, which is 0.0011 from 14.
  EXPECT_NEAR(si.FormFactor(0.0), 14.0, 0.002);
}

TEST_F(ShippedScatteringFactors, NeutronScatteringLengthsAndElectronCounts) {
  // Bound coherent scattering lengths in fm, Sears, Neutron News 3 (1992) 26.
  struct Case {
    const char* symbol;
    int z;
    double bc;
  };
  const Case cases[] = {
      {"H", 1, -3.739},  {"C", 6, 6.646},  {"O", 8, 5.803},  {"Si", 14, 4.1491}, {"Ti", 22, -3.438},
      {"Mn", 25, -3.73}, {"Fe", 26, 9.45}, {"Ni", 28, 10.3}, {"U", 92, 8.417},
  };
  for (const Case& c : cases) AddSpecies(c.symbol);
  CapturedMessages messages;
  ASSERT_EQ(LoadScatteringFactors(species_, OSKA_DATA_DIR), 0);
  for (size_t i = 0; i < species_.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.symbol);
    const Element& element = *species_[i];
    EXPECT_EQ(element.atomicNumber_, c.z);
    // The scattering length is the last number on a record's four-Gaussian line, like 9.45 in the
    // fixture records below.
    EXPECT_NEAR(element.coefficients_[Element::kScatteringLength], c.bc, 1e-9);
    // A neutral atom scatters Z electrons in the forward direction, and its
    // form factor falls off with s.
    EXPECT_NEAR(element.FormFactor(0.0), c.z, 0.001 * c.z + 0.02);
    EXPECT_LT(element.FormFactor(0.25), element.FormFactor(0.0));
  }
}

// Each species prints two rows, a1 to a5 with c, then b1 to b5 with bc. An unmatched species
// prints zeros, and a blank line ends the table.
TEST_F(ShippedScatteringFactors, PrintsTheCoefficientTable) {
  AddSpecies("Si");
  AddSpecies("Xx");  // not in the table: Z 0, no record
  CapturedMessages messages;
  ASSERT_EQ(LoadScatteringFactors(species_, OSKA_DATA_DIR), 0);
  EXPECT_EQ(messages.text(),
            "         a1         a2         a3         a4         a5         c         \n"
            "         b1         b2         b3         b4         b5         bc        \n"
            "  Si:  5.275329   3.191038   1.511514   1.356849   2.519114   0.145073\n"
            "       2.631338  33.730728   0.081119  86.288643   1.170087   4.149100\n"
            "  Xx:  0.000000   0.000000   0.000000   0.000000   0.000000   0.000000\n"
            "       0.000000   0.000000   0.000000   0.000000   0.000000   0.000000\n"
            "\n");
}

namespace {

// A fixture file of a few records. Names and numbers are made up so that each
// record is recognisable: a1 of a record is its marker.
const char kFeRecord2[] =
    "Fe2+ 55.8 26\n"
    "2 0.2 0.3 0.4 0.5 1.2 1.3 1.4 1.5 9.45\n"
    "2.1 2.2 2.3 2.4 2.5 2.6 3.1 3.2 3.3 3.4 3.5\n"
    "Fe2+ record\n";
const char kFeRecord3[] =
    "Fe3+ 55.8 26\n"
    "3 0.2 0.3 0.4 0.5 1.2 1.3 1.4 1.5 9.45\n"
    "3.1 3.2 3.3 3.4 3.5 3.6 4.1 4.2 4.3 4.4 4.5\n"
    "Fe3+ record\n";
// The neutral record has the same Z as the two ions; its marker 1.1 shows whether the neutral
// record or an ion was taken.
const char kFeNeutral[] =
    "Fe 55.845 26\n"
    "1 0.2 0.3 0.4 0.5 1.2 1.3 1.4 1.5 9.45\n"
    "1.1 1.2 1.3 1.4 1.5 1.6 2.1 2.2 2.3 2.4 2.5\n"
    "Fe record\n";
// Symbol F occurs in "Fe", but its Z differs.
const char kFluorine[] =
    "F 19.0 9\n"
    "9 0 0 0 0 0 0 0 0 5.654\n"
    "9.1 0 0 0 0 0 0 0 0 0 0\n"
    "F record\n";

class AsfdcFixture : public ::testing::Test {
protected:
  // species_ is cleared on every call, so a case loop can reuse one fixture. The return value is
  // slot 0, the a1 marker of the record taken. result_ starts at 1, so a check for 0 proves the
  // load ran.
  double Load(const std::string& asfdc, const char* symbol = "Fe", int z = 26) {
    WriteTextFile(dir_.File("asfdc"), asfdc);
    species_.clear();
    species_.add(NewSpecies(symbol, z));
    result_ = LoadScatteringFactors(species_, dir_.path());
    return species_[0]->coefficients_[0];
  }
  const double* Coefficients() const { return species_[0]->coefficients_; }

  TempDir dir_;
  TypedVector<Element> species_;
  int result_ = 1;
};

}  // namespace

TEST_F(AsfdcFixture, WhichRecordASpeciesTakes) {
  struct Case {
    const char* description;
    std::string file;
    double a1;  // marker of the record taken, 0 for none
  };
  const Case cases[] = {
      {"ion when no neutral record exists", std::string(kFluorine) + kFeRecord2, 2.1},
      {"the last of several ions", std::string(kFeRecord2) + kFeRecord3, 3.1},
      {"the neutral record after an ion", std::string(kFeRecord2) + kFeNeutral + kFeRecord3, 1.1},
      {"a neutral record ends the search", std::string(kFeNeutral) + kFeRecord3, 1.1},
      {"an element with another Z never", kFluorine, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    CapturedMessages messages;
    // In the case "the neutral record after an ion", Fe2+ comes first, then Fe, then Fe3+. The
    // neutral Fe is taken (1.1), and the later Fe3+ is not.
    EXPECT_EQ(Load(c.file), c.a1);
    EXPECT_EQ(result_, 0);
  }
  // The printed name is the record taken.
  CapturedMessages messages;
  Load(std::string(kFluorine) + kFeRecord2);
  EXPECT_NE(messages.text().find("Fe2+:  2.100000"), std::string::npos) << messages.text();
  // 55.8 comes from the Fe2+ record taken, not from the F record before it.
  EXPECT_EQ(species_[0]->asfdcValue_, 55.8);
}

TEST_F(AsfdcFixture, FiveGaussianLineOverridesWhatItGives) {
  const std::string name = "Si 28 14\n";
  const std::string fourGaussian = "11 12 13 14 15 21 22 23 24 4.15\n";
  struct Case {
    const char* line3;
    double expected[12];  // a1 b1 a2 b2 a3 b3 a4 b4 a5 b5 c bc
  };
  // Here a1..a5 = 1..5, c = 6 and b1..b5 = 7..11. They are stored interleaved, with c in slot 10.
  // bc (4.15) stays from the four-Gaussian line, where a1..a4 = 11..14, c = 15 and b1..b4 =
  // 21..24.
  const Case cases[] = {
      {"1 2 3 4 5 6 7 8 9 10 11", {1, 7, 2, 8, 3, 9, 4, 10, 5, 11, 6, 4.15}},
      {"1 2 3 4 5 6 7 8 9 10", {1, 7, 2, 8, 3, 9, 4, 10, 5, 0, 6, 4.15}},
      // Fewer than ten: a1 stays from the four-Gaussian line.
      {"1 2 3", {11, 21, 2, 22, 3, 23, 14, 24, 0, 0, 15, 4.15}},
      {"1 2 3 4 5 6 7 8 9", {11, 7, 2, 8, 3, 9, 4, 24, 5, 0, 6, 4.15}},
      {"(four-Gaussian only)", {11, 21, 12, 22, 13, 23, 14, 24, 0, 0, 15, 4.15}},
      {"", {11, 21, 12, 22, 13, 23, 14, 24, 0, 0, 15, 4.15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line3);
    CapturedMessages messages;
    // Every record is four lines: the name line, the four-Gaussian line, the five-Gaussian line
    // and a closing line, here "note".
    Load(name + fourGaussian + c.line3 + "\nnote\n", "Si", 14);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Coefficients()[i], c.expected[i]) << "slot " << i;
  }
}

// This test fills species_ directly rather than calling Load, so no asfdc file is ever written
// into dir_.
TEST_F(AsfdcFixture, MissingFileLeavesSpeciesUntouched) {
  species_.add(NewSpecies("Si", 14));
  species_.add(NewSpecies("O", 8));
  species_[0]->coefficients_[0] = 7.0;
  CapturedMessages messages;
  EXPECT_EQ(LoadScatteringFactors(species_, dir_.path()), -2);
  EXPECT_EQ(messages.text(), "Failed to open (asfdc).\n");
  EXPECT_EQ(species_[0]->coefficients_[0], 7.0);
}

TEST_F(AsfdcFixture, UnmatchedSpeciesIsCleared) {
  species_.add(NewSpecies("Si", 14));
  for (double& c : species_[0]->coefficients_) c = 7.0;
  WriteTextFile(dir_.File("asfdc"), kFeNeutral);
  CapturedMessages messages;
  EXPECT_EQ(LoadScatteringFactors(species_, dir_.path()), 0);
  for (double c : species_[0]->coefficients_) EXPECT_EQ(c, 0.0);
}

TEST_F(AsfdcFixture, DamagedFilesGiveMessagesNotCrashes) {
  struct Case {
    const char* description;
    std::string file;
    double a1;
    const char* message;  // expected in the output, "" for none
  };
  // Appended to every line of a record, so each line is far longer than usual. The following Fe3+
  // record must still be found, which shows the long lines did not shift the four-line records.
  const std::string longText(400, 'x');
  const char binary[] =
      "\x7f"
      "ELF\x02\x01\0\0\xff\xfe\xfd\n\0\0\0\n\x01\x02\n";
  const Case cases[] = {
      {"name line only at the end", std::string(kFeNeutral) + "Fe3+ 55.8 26\n", 1.1, ""},
      {"record cut after its name line", std::string(kFluorine) + "Fe2+ 55.8 26\n", 0.0,
       "The file (asfdc) ends inside the record at line 5.\n"},
      {"record cut after its coefficient line",
       std::string(kFluorine) + "Fe2+ 55.8 26\n2 0.2 0.3 0.4 0.5 1.2 1.3 1.4 1.5 9.45", 2.0, ""},
      {"short coefficient line is skipped", std::string("Fe2+ 55.8 26\n2 0.2 0.3\n2.1 2.2\nx\n") + kFeRecord3, 3.1,
       "The record at line 1 of (asfdc) is malformed and was skipped.\n"},
      {"name line without Z is skipped", std::string("Fe 55.8\n1 2 3 4 5 6 7 8 9 10\n\nx\n") + kFeRecord2, 2.1,
       "The record at line 1 of (asfdc) is malformed and was skipped.\n"},
      {"over-long lines keep the records in step",
       std::string("Fe2+ 55.8 26 ") + longText + "\n2 0.2 0.3 0.4 0.5 1.2 1.3 1.4 1.5 9.45 " + longText +
           "\n2.1 2.2 2.3 2.4 2.5 2.6 3.1 3.2 3.3 3.4 3.5\n" + longText + "\n" + kFeRecord3,
       3.1, ""},
      {"windows line ends", "Fe 55.845 26\r\n1 0 0 0 0 0 0 0 0 9.45\r\n1.5 0 0 0 0 0 0 0 0 0 0\r\nx\r\n", 1.5, ""},
      {"binary junk", std::string(binary, sizeof(binary) - 1), 0.0, ""},
      {"empty file", "", 0.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    CapturedMessages messages;
    EXPECT_EQ(Load(c.file), c.a1);
    EXPECT_EQ(result_, 0);
    // An empty message means the case only checks a1 and the result, not the output.
    if (*c.message) {
      EXPECT_NE(messages.text().find(c.message), std::string::npos) << messages.text();
    }
  }
}
