// The condition file the dialogue saves reproduces the dialogue's run bit
// for bit: every number is written with the digits it needs to read back.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

using namespace oska_test;

TEST(SavedAnswers, ReproduceTheDialoguesRunBitForBit) {
  TempDir dir;
  WriteTextFile(dir.File("x.mem"),
                "#\nValues\n5 6 7 90 90 90\nP 1\n1 1 8 8 8\n20 0\n4\n1 0 0 7.3 0 0.1\n"
                "0 1 0 5.1 0 0.13\n0 0 1 3.7 0 0.2\n1 1 0 2.9 0 0.3\n0\n0\n");
  // One density, restart 0, L-BFGS, automatic weighting, m^0.3, SCIO 2, feedback 1,
  // _eps.raw, constraint fractions with more digits than %g keeps, uniform
  // prior, save the answers, 40 cycles.
  const std::string answers = "0\n0\n1\n0\n0.3\n2\n1\n0\n0.123456789 0.876543211 0 0 0 0 0 0\n0\n1\n40\n";
  const auto dialogue = RunOska(dir.File("x.mem"), dir.path(), answers);
  ASSERT_EQ(dialogue.exitStatus, 0) << dialogue.output;
  const std::string dialogueDensity = ReadTextFile(dir.File("x.pgrid"));
  const std::string saved = ReadTextFile(dir.File("x.oska"));
  // No scale_sigma of nine digits gives SCIO 2 back in float arithmetic: SCIO itself is written.
  EXPECT_NE(saved.find("\nscio 2\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nweight_cn 0.123456789 0.876543211 0 0 0 0 0 0\n"), std::string::npos) << saved;

  const auto again = RunOska(dir.File("x.oska"), dir.path());
  ASSERT_EQ(again.exitStatus, 0) << again.output;
  ASSERT_FALSE(dialogueDensity.empty());
  EXPECT_TRUE(ReadTextFile(dir.File("x.pgrid")) == dialogueDensity);
}
