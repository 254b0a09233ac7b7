// The console dialogue answered from a file: the questions asked in order,
// the fields the answers set, the end of the input, the typed file name and
// the condition file it saves.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "run/FileType.h"
#include "run/TestMessageCapture.h"
#include "settings/ConditionFile.h"
#include "settings/SettingsDialogue.h"
#include "settings/SettingsPrompts.h"
#include "support/TestSupport.h"

using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

// One question as printed: an empty line, the prompt, a line end.
std::string Q(int prompt) { return std::string("\n") + SettingsPrompts[prompt] + "\n"; }

// The numbered lambda-type choices are printed after prompt 5.
const std::string kLambdaTypeLines =
    "# 0. The value input by user.\n# 1. The value calculated by OSKA.\n"
    "# 2. The value written in the MEM data set file.\n";
// The weighting choices are printed without a prompt number of their own.
const std::string kWeightTypeLines =
    "\n# Type of weighting function.\n"
    "# 0. Exponential-type with optimal parameters automatically determined (recommended).\n"
    "# 1. Power of interplanar spacing d^n.\n";
const std::string kMultiplicityLine = "\n# A weighting parameter for Fo or |Fo |^2 based on multiplicity of Fo.\n";

struct DialogueResult {
  bool complete = false;
  MEMSettings settings;
  DataSetHeader header;
  std::string printed;
};

// The answers go to a temporary file that is rewound, so AskSettings reads them as its input
// stream. workDir_ is set so that typed names resolve inside the temp folder.
DialogueResult AnswerDialogue(const std::string& workDir, const char* fileName, const std::string& answers) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> input(std::tmpfile(), &std::fclose);
  std::fputs(answers.c_str(), input.get());
  std::rewind(input.get());
  DialogueResult result;
  result.settings.workDir_ = workDir;
  oska_test::MessageCapture capture;
  result.complete = AskSettings(result.settings, result.header, fileName, input.get());
  result.printed = capture.text();
  return result;
}

}  // namespace

TEST(AskSettings, ZspaDialogueWithPowerWeightingSavesAConditionFileThatReadsBack) {
  TempDir dir;
  // Typed name in quotes with blanks around it and in it; weighting 1 then 0.5.
  const std::string answers =
      "  'my data.mem'  \n1\n1\n0\n0\n0.02\n1\n0.5\n0.25\n0.1\n0.64\n2\n1\n0.5 0.5 0 0 0 0 0 0\n1\n345\n";
  // With no file name given, the first prompt asks for one and prints no leading empty line.
  DialogueResult r = AnswerDialogue(dir.path(), nullptr, answers);
  ASSERT_TRUE(r.complete) << r.printed;
  // On this ZSPA path with power weighting, prompts 4 and 13 are never printed.
  EXPECT_EQ(r.printed, std::string(SettingsPrompts[0]) + "\n" + Q(1) + Q(2) + Q(3) + Q(5) + kLambdaTypeLines +
                           Q(6) + kWeightTypeLines + Q(7) + kMultiplicityLine + Q(8) + Q(9) + Q(10) + Q(11) +
                           Q(12) + Q(14) + Q(15));
  const MEMSettings& s = r.settings;
  EXPECT_EQ(s.dataPath_, dir.File("my data.mem"));
  // The first answer after the name, 1, selects two densities for the .mem file.
  EXPECT_EQ(s.fileType_, kFileTypeMemTwoDensities);
  EXPECT_EQ(s.restart_, 1);
  EXPECT_EQ(s.algorithm_, 0);
  EXPECT_EQ(s.lambdaType_, 0);
  EXPECT_DOUBLE_EQ(s.lambda_, 0.02);
  EXPECT_DOUBLE_EQ(s.initialLambda_, 0.02);
  EXPECT_DOUBLE_EQ(s.weightD_, 0.5);
  EXPECT_DOUBLE_EQ(s.weightM_, 0.25);
  EXPECT_FLOAT_EQ(s.lambdaCoef_, 0.1f);
  EXPECT_FLOAT_EQ(s.scio_, 0.64f);
  EXPECT_EQ(s.feedbackMode_, 2);
  EXPECT_EQ(s.epsOutput_, 1);
  EXPECT_EQ(s.weightCn_, (std::array<double, 8>{{0.5, 0.5, 0, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(s.maxCycles_, 345);
  EXPECT_EQ(s.outPath_, dir.File("my data.out"));

  // The answer to save is 1, so a condition file is written beside the data as "my data.oska".
  ASSERT_EQ(s.conditionPath_, dir.File("my data.oska"));
  MEMSettings back;
  DataSetHeader backHeader;
  // Reading the saved file must give the answers again.
  ASSERT_TRUE(ReadConditionFile(s.conditionPath_, back, backHeader));
  EXPECT_EQ(back.dataPath_, s.dataPath_);
  EXPECT_EQ(back.fileType_, s.fileType_);
  EXPECT_EQ(back.restart_, s.restart_);
  EXPECT_EQ(back.algorithm_, s.algorithm_);
  EXPECT_DOUBLE_EQ(back.lambda_, s.lambda_);
  EXPECT_DOUBLE_EQ(back.weightD_, s.weightD_);
  EXPECT_DOUBLE_EQ(back.weightM_, s.weightM_);
  EXPECT_FLOAT_EQ(back.lambdaCoef_, s.lambdaCoef_);
  EXPECT_FLOAT_EQ(back.scio_, s.scio_);
  EXPECT_EQ(back.weightCn_, s.weightCn_);
  EXPECT_EQ(back.usePrior_, s.usePrior_);
  EXPECT_EQ(back.maxCycles_, s.maxCycles_);
}

TEST(AskSettings, LbfgsSkipsTheLambdaQuestionsAndAsksAboutPriors) {
  TempDir dir;
  // A data file given directly: no name question; .fos: no density question.
  DialogueResult r =
      AnswerDialogue(dir.path(), dir.File("si.fos").c_str(), "0\n1\n0\n0\n1\n1\n0\n1 0 0 0 0 0 0 0\n1\n0\n50\n");
  ASSERT_TRUE(r.complete) << r.printed;
  // The lambda prompts 5 and 6 are left out for L-BFGS, while prompt 13 is asked.
  EXPECT_EQ(r.printed, Q(2) + Q(3) + kWeightTypeLines + kMultiplicityLine + Q(9) + Q(10) + Q(11) + Q(12) + Q(13) +
                           Q(14) + Q(15));
  EXPECT_EQ(r.settings.fileType_, kFileTypeFos);
  EXPECT_EQ(r.settings.algorithm_, 1);
  EXPECT_EQ(r.settings.weightD_, -2.0);  // 0: automatic, no exponent asked
  EXPECT_EQ(r.settings.usePrior_, 1);
  EXPECT_EQ(r.settings.maxCycles_, 50);
  EXPECT_TRUE(r.settings.conditionPath_.empty());  // not saved
  EXPECT_TRUE(r.settings.unansweredQuestions_.empty());
}

// Input that ends mid-dialogue still completes, and each field without an answer keeps its
// default.
TEST(AskSettings, EndOfInputLeavesTheDefaultsAndNamesTheUnansweredQuestions) {
  TempDir dir;
  const MEMSettings defaults;
  // The answers cover the name, the density, the restart and the algorithm.
  DialogueResult r = AnswerDialogue(dir.path(), nullptr, "si.mem\n0\n0\n0");  // no line end after the last answer
  ASSERT_TRUE(r.complete) << r.printed;
  const MEMSettings& s = r.settings;
  EXPECT_EQ(s.fileType_, kFileTypeMem);
  EXPECT_EQ(s.algorithm_, 0);  // the last answer counts
  EXPECT_EQ(s.lambdaType_, defaults.lambdaType_);
  EXPECT_EQ(s.weightD_, defaults.weightD_);
  EXPECT_EQ(s.scio_, defaults.scio_);
  EXPECT_EQ(s.maxCycles_, defaults.maxCycles_);
  // The save question went unanswered, so nothing is saved.
  EXPECT_EQ(s.savePreferences_, 0);
  EXPECT_EQ(s.outPath_, dir.File("si.out"));
  // The unanswered questions are listed in the order they would have been asked.
  const std::string ending =
      "\nStandard input ended before these answers were given; their defaults stand: lambda type, weight_d type, "
      "weight_d power, weight_m, lambda_coef, SCIO, feedback file, _eps.raw file, weight_cn, saving the answers, "
      "max_cycles.\n";
  EXPECT_EQ(
      s.unansweredQuestions_,
      "lambda type, weight_d type, weight_d power, weight_m, lambda_coef, SCIO, feedback file, _eps.raw file, "
      "weight_cn, saving the answers, max_cycles");
  ASSERT_GE(r.printed.size(), ending.size());
  // The notice about the ended input is the last text printed.
  EXPECT_EQ(r.printed.substr(r.printed.size() - ending.size()), ending);
}

TEST(AskSettings, FileNamesThatEndTheDialogue) {
  struct Case {
    const char* name;
    std::string answers;
    const char* message;
  };
  // In each case the dialogue stops after the name prompt with an unsupported type; the .txt name
  // adds no message here.
  const Case cases[] = {
      {"input ended before the name", "", "Standard input ended before a file name was given.\n"},
      {"empty name at the end of the input", "   ", "No file name was given.\n"},
      {"quotes only", "''\n", "No file name was given.\n"},
      {"unsupported type", "data.txt\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DialogueResult r = AnswerDialogue(dir.path(), nullptr, c.answers);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.settings.fileType_, kFileTypeUnsupported);
    EXPECT_EQ(r.printed, std::string(SettingsPrompts[0]) + "\n" + c.message);
  }
}

// A typed condition or preferences file is read in place of asking the remaining questions.
TEST(AskSettings, NamedConditionOrPreferencesFileIsReadInstead) {
  TempDir dir;
  WriteTextFile(dir.File("si.oska"), "data si.mem\nmax_cycles 77\ncell 5 5 5 90 90 90\n");
  WriteTextFile(dir.File("si.prf"), "$PREFERENCES\nsi.fos\n");
  DialogueResult oska = AnswerDialogue(dir.path(), nullptr, "si.oska\n");
  ASSERT_TRUE(oska.complete) << oska.printed;
  EXPECT_EQ(oska.settings.maxCycles_, 77);
  EXPECT_EQ(oska.header.cell_[0], 5.0f);
  EXPECT_EQ(oska.settings.dataPath_, dir.File("si.mem"));
  // Double quotes around the name are dropped as well.
  DialogueResult prf = AnswerDialogue(dir.path(), nullptr, "\"si.prf\"\n");
  ASSERT_TRUE(prf.complete) << prf.printed;
  EXPECT_EQ(prf.settings.fileType_, kFileTypeFos);

  // One that cannot be read: dataPath_ names it for the entry point's message.
  DialogueResult missing = AnswerDialogue(dir.path(), nullptr, "none.oska\n");
  EXPECT_FALSE(missing.complete);
  EXPECT_EQ(missing.settings.dataPath_, dir.File("none.oska"));
  // The file type stays zero or above even though the read failed.
  EXPECT_GE(missing.settings.fileType_, 0);
}

TEST(CleanFileName, DropsBlanksAndQuotesAroundTheName) {
  // Blanks and tabs at both ends are trimmed, and nested matching quotes are all stripped. A quote
  // inside the name is kept, and a lone quote leaves an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"si.mem", "si.mem"},
      {"  \t si.mem \t ", "si.mem"},
      {"'my data.mem'", "my data.mem"},
      {" \"'x.mem'\" ", "x.mem"},
      {"a'b.mem", "a'b.mem"},
      {"'", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanFileName(c.first), c.second) << c.first;
  // A typed name is cut at kMaxAnswerLength characters.
  EXPECT_EQ(CleanFileName(std::string(5000, 'a')).size(), kMaxAnswerLength);
}

// A data file given on the command line may lie deep below the working
// directory: its name is not cut at the length of a typed answer.
TEST(AskSettings, ALongCommandLineArgumentIsTakenWhole) {
  TempDir dir;
  std::string name;
  while (name.size() < 1500) name += std::string(200, 'd') + "/";
  name += "si.mem";
  // The file does not exist; the name is still taken, and its type is read from its extension.
  DialogueResult r = AnswerDialogue(dir.path(), name.c_str(), "");
  EXPECT_TRUE(r.complete) << r.printed;
  EXPECT_EQ(r.settings.fileType_, kFileTypeMem);
  EXPECT_EQ(r.settings.dataPath_, dir.File(name));  // taken against the working directory
}
