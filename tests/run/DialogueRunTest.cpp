// The built program set up the way a person does it: answers typed on
// standard input (through a pipe and in a real terminal), a ZEBAR
// preferences file and a BayMEM file given on the command line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "run/FileType.h"
#include "settings/ConditionFile.h"
#include "settings/SettingsPrompts.h"
#include "support/TestSupport.h"

using oska_test::FileExists;
using oska_test::ReadTextFile;
using oska_test::RunOska;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

const char kPressEnter[] = "Press Enter key to exit.\n";

std::string Q(int prompt) { return std::string("\n") + SettingsPrompts[prompt] + "\n"; }

const std::string kWeightTypeLines =
    "\n# Type of weighting function.\n"
    "# 0. Exponential-type with optimal parameters automatically determined (recommended).\n"
    "# 1. Power of interplanar spacing d^n.\n";
const std::string kMultiplicityLine = "\n# A weighting parameter for Fo or |Fo |^2 based on multiplicity of Fo.\n";

// A small P 1 data set (one Gaussian atom at the origin, 8^3 grid) whose
// L-BFGS run converges in a fraction of a second.
std::string TinyMemFile() {
  const int hkl[][3] = {{1, 0, 0},  {0, 1, 0}, {0, 0, 1},  {1, 1, 0}, {1, -1, 0}, {1, 0, 1},
                        {1, 0, -1}, {0, 1, 1}, {0, 1, -1}, {1, 1, 1}, {1, 1, -1}, {1, -1, 1},
                        {-1, 1, 1}, {2, 0, 0}, {0, 2, 0},  {0, 0, 2}};
  std::string text = "Tiny test data set\n4 4 4 90 90 90\nP 1\n1 1 8 8 8\n10 0\n16\n";
  for (const auto& h : hkl) {
    const double f = 10.0 * std::exp(-0.3 * (h[0] * h[0] + h[1] * h[1] + h[2] * h[2]));
    char line[80];
    std::snprintf(line, sizeof line, "%d %d %d %.4f 0 0.05\n", h[0], h[1], h[2], f);
    text += line;
  }
  return text + "0\n0\n";
}

// Answers for an L-BFGS run of a .mem file: one density, uniform start,
// power weighting with exponent 0.5, multiplicity exponent 0.25, SCIO 1,
// all feedback, the _eps.raw file, the plain constraint, no prior, save the
// answers, 40 cycles at most.
const char kLbfgsAnswers[] = "0\n0\n1\n1\n0.5\n0.25\n1\n1\n0\n1 0 0 0 0 0 0 0\n0\n1\n40\n";

std::string LbfgsDialogueText() {
  return Q(1) + Q(2) + Q(3) + kWeightTypeLines + Q(7) + kMultiplicityLine + Q(9) + Q(10) + Q(11) + Q(12) + Q(13) +
         Q(14) + Q(15);
}

// The saved condition file read back holds what was typed.
void ExpectSavedAnswers(const std::string& conditionPath, const std::string& dataPath) {
  MEMSettings back;
  DataSetHeader header;
  ASSERT_TRUE(ReadConditionFile(conditionPath, back, header)) << conditionPath;
  EXPECT_EQ(back.dataPath_, dataPath);
  EXPECT_EQ(back.fileType_, kFileTypeMem);
  EXPECT_EQ(back.restart_, 0);
  EXPECT_EQ(back.algorithm_, 1);
  EXPECT_DOUBLE_EQ(back.weightD_, 0.5);
  EXPECT_DOUBLE_EQ(back.weightM_, 0.25);
  EXPECT_FLOAT_EQ(back.scio_, 1.0f);
  EXPECT_EQ(back.weightCn_, (std::array<double, 8>{{1, 0, 0, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(back.usePrior_, 0);
  EXPECT_EQ(back.maxCycles_, 40);
}

// Runs the program under `script`, which gives it a pseudo-terminal as its
// standard input and output; returns the exit status and fills `output`.
int RunInTerminal(const std::string& workingDirectory, const std::string& input, std::string& output) {
  TempDir scratch;
  WriteTextFile(scratch.File("typed.txt"), input);
  const std::string command = "cd '" + workingDirectory + "' && script -qec '" + std::string(OSKA_BINARY) +
                              "' /dev/null < '" + scratch.File("typed.txt") + "' > '" + scratch.File("seen.txt") +
                              "' 2>&1";
  const int status = std::system(command.c_str());
  output = ReadTextFile(scratch.File("seen.txt"));
  std::string plain;  // the terminal writes "\r\n"
  for (char c : output)
    if (c != '\r') plain += c;
  output = plain;
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Dialogue, TypedAnswersSetUpSaveAndRunTheAnalysis) {
  TempDir dir;
  WriteTextFile(dir.File("my data.mem"), TinyMemFile());
  const auto result = RunOska("", dir.path(), std::string("  'my data.mem'  \n") + kLbfgsAnswers);
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  const std::string dialogue = std::string(SettingsPrompts[0]) + "\n" + LbfgsDialogueText();
  EXPECT_EQ(result.output.substr(0, dialogue.size()), dialogue);
  EXPECT_EQ(result.output.find("Standard input ended"), std::string::npos);
  ExpectSavedAnswers(dir.File("my data.oska"), dir.File("my data.mem"));
  EXPECT_TRUE(FileExists(dir.File("my data.out")));
  EXPECT_TRUE(FileExists(dir.File("my data.pgrid")));
}

TEST(Dialogue, TypedAnswersInARealTerminal) {
  TempDir dir;
  WriteTextFile(dir.File("tiny.mem"), TinyMemFile());
  std::string output;
  const int status = RunInTerminal(dir.path(), std::string("tiny.mem\n") + kLbfgsAnswers, output);
  ASSERT_EQ(status, 0) << output;
  // The terminal echoes the typed lines; the questions follow in their order.
  size_t at = 0;
  const std::string dialogue = std::string(SettingsPrompts[0]) + "\n" + LbfgsDialogueText();
  at = output.find(dialogue, at);
  EXPECT_NE(at, std::string::npos) << output;
  EXPECT_NE(output.find("Elapsed times:"), std::string::npos) << output;
  ExpectSavedAnswers(dir.File("tiny.oska"), dir.File("tiny.mem"));
}

TEST(Dialogue, EndOfInputRunsExactlyAsTheDefaultAnswers) {
  TempDir ended;
  TempDir typed;
  WriteTextFile(ended.File("tiny.mem"), TinyMemFile());
  WriteTextFile(typed.File("tiny.mem"), TinyMemFile());
  const auto withoutAnswers = RunOska(ended.File("tiny.mem"), ended.path(), "");
  ASSERT_EQ(withoutAnswers.exitStatus, 0) << withoutAnswers.output;
  EXPECT_NE(withoutAnswers.output.find("Standard input ended before these answers were given; their defaults "
                                       "stand: Mem_file_type, restart, algorithm, lambda type, weight_d type, "
                                       "weight_d power, weight_m, lambda_coef, SCIO, feedback file, _eps.raw file, "
                                       "weight_cn, use_prior, saving the answers, max_cycles.\n"),
            std::string::npos)
      << withoutAnswers.output;
  // The defaults typed out: one density, uniform start, ZSPA handing over
  // to L-BFGS, lambda calculated, automatic weighting, t = 0.05, SCIO 1, all
  // feedback, _eps.raw, plain constraint, no prior, not saved, 1000 cycles.
  const auto withDefaults = RunOska(typed.File("tiny.mem"), typed.path(),
                                    "0\n0\n3\n1\n0\n0\n0.05\n1\n1\n0\n1 0 0 0 0 0 0 0\n0\n0\n1000\n");
  ASSERT_EQ(withDefaults.exitStatus, 0) << withDefaults.output;
  const std::string density = ReadTextFile(ended.File("tiny.pgrid"));
  EXPECT_FALSE(density.empty());
  EXPECT_EQ(density, ReadTextFile(typed.File("tiny.pgrid")));
  EXPECT_FALSE(FileExists(ended.File("tiny.oska")));
  // The report says which answers were not given.
  EXPECT_NE(ReadTextFile(ended.File("tiny.out"))
                .find("Standard input ended before these answers were given; their defaults were used:\n"
                      "  Mem_file_type, restart, algorithm, "),
            std::string::npos);
  EXPECT_EQ(ReadTextFile(typed.File("tiny.out")).find("Standard input ended"), std::string::npos);
}

TEST(Dialogue, NoFileNameEndsWithTheUnsupportedTypeMessage) {
  TempDir dir;
  for (const char* input : {"", "\n", "   "}) {
    SCOPED_TRACE(std::string("input \"") + input + "\"");
    const auto result = RunOska("", dir.path(), input);
    EXPECT_EQ(result.exitStatus, 1);
    const std::string reason =
        *input == '\0' ? "Standard input ended before a file name was given.\n" : "No file name was given.\n";
    EXPECT_EQ(result.output, std::string(SettingsPrompts[0]) + "\n" + reason +
                                 "The file type is not supported:\n\n" + kPressEnter);
  }
}

TEST(PreferencesFileRun, SetsUpTheRunOrEndsWithTheEntryPointMessage) {
  TempDir dir;
  WriteTextFile(dir.File("tiny.mem"), TinyMemFile());
  WriteTextFile(dir.File("tiny.mep"), TinyMemFile());
  // Line 16 (maximum cycles) 40; line 6 on the .mep marks two densities.
  const std::string lines = "0\n0\n1\n1\n1\n0.001 0 0\n0.05\n1\n1\n0\n40\n0\n1 0 0 0 0 0 0 0\n0\n";
  WriteTextFile(dir.File("good.prf"), "$PREFERENCES\n# data\ntiny.mem\nx\nx\nx\nx\n" + lines);
  WriteTextFile(dir.File("twodensities.prf"), "$PREFERENCES\ntiny.mep\nx\nx\nx\nx\n1\n0\n1\n");
  WriteTextFile(dir.File("text.prf"), "$PREFERENCES\ntiny.txt\n");

  const auto good = RunOska(dir.File("good.prf"), "/");
  EXPECT_EQ(good.exitStatus, 0) << good.output;
  EXPECT_NE(good.output.find("Elapsed times:"), std::string::npos) << good.output;
  EXPECT_TRUE(FileExists(dir.File("tiny.out")));

  const auto refused = RunOska(dir.File("twodensities.prf"), "/");
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.output, "Failed to read input file:\n" + dir.File("tiny.mep") + "\n" + kPressEnter);

  const auto text = RunOska(dir.File("text.prf"), "/");
  EXPECT_EQ(text.exitStatus, 1);
  const std::string reason =
      "The data file named in " + dir.File("text.prf") + " cannot be used: " +
      "its extension names no format the program reads (.mem, .mep, .fos, .fcf, .hkl, .ffo, .BayMEM or .alb).\n" +
      dir.File("tiny.txt") + "\n";
  EXPECT_EQ(text.output, reason + "Failed to read condition file:\n" + dir.File("text.prf") + "\n" + kPressEnter);

  // Named in the dialogue, the same file ends with the unsupported-type message.
  const auto typed = RunOska("", dir.path(), "text.prf\n");
  EXPECT_EQ(typed.exitStatus, 1);
  EXPECT_EQ(typed.output, std::string(SettingsPrompts[0]) + "\n" + reason + "The file type is not supported:\n" +
                              dir.File("tiny.txt") + "\n" + kPressEnter);
}

TEST(BayMEMFileRun, OperatorsMatchingNoGroupRunInTheCustomGroup) {
  TempDir dir;
  // x1,x2,x3 and a twofold axis along c through 1/4,1/4 with a centring
  // vector 1/2 0 0: no table group has exactly these four operators.
  WriteTextFile(dir.File("custom.BayMEM"),
                "title Twofold\ndimension 3\nvoxel 8 8 8\ncell 4 4 4 90 90 90\nelectrons 10\n"
                "centers\n0 0 0\n0.5 0 0\nendcenters\n"
                "symmetry\nx1,x2,x3\n-x1+1/2,-x2+1/2,x3\nendsymmetry\n"
                "fbegin\n0 0 1 7.4 0 0.05\n0 0 2 3.0 0 0.05\n2 0 0 3.0 0 0.05\n2 2 0 1.0 0 0.05\nendf\n");
  const auto result =
      RunOska(dir.File("custom.BayMEM"), dir.path(), "0\n1\n0\n0\n1\n1\n0\n1 0 0 0 0 0 0 0\n0\n0\n20\n");
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_NE(result.output.find("Space group: Custom\n"), std::string::npos) << result.output;
  EXPECT_TRUE(FileExists(dir.File("custom.pgrid")));
}
