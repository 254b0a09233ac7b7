/*
 * Checks how ReadConditionFile fills MEMSettings and DataSetHeader from a condition file, and the
 * messages it prints when it refuses one. ReadText writes the text to test.oska in a temporary
 * folder, reads it while a MessageCapture routes both message channels into a string, and returns
 * the flag, both structures and that string together. The tables cover keyword lines, how the data
 * path is resolved and its file type chosen, the output names, refused files with their exact
 * messages, overlong lines and files that cannot be opened.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "run/FileType.h"
#include "run/TestMessageCapture.h"
#include "settings/ConditionFile.h"
#include "support/TestSupport.h"

using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

// `ok` is what ReadConditionFile returned; `messages` is all the text printed on either channel
// during that call.
struct ReadResult {
  bool ok = false;
  MEMSettings settings;
  DataSetHeader header;
  std::string messages;
};

// Each call writes test.oska over the previous one. The capture is built after the file is
// written, because its constructor clears earlier text. The messages are copied while it still
// lives, and its destructor then unhooks the channels.
ReadResult ReadText(const TempDir& dir, const std::string& text) {
  const std::string path = dir.File("test.oska");
  WriteTextFile(path, text);
  oska_test::MessageCapture capture;
  ReadResult result;
  result.ok = ReadConditionFile(path, result.settings, result.header);
  result.messages = capture.text();
  return result;
}

// Drops the last path component: "/tmp/a/run" gives "/tmp/a". If there is no '/', rfind gives npos
// and the whole string is returned.
std::string ParentOf(const std::string& directory) { return directory.substr(0, directory.rfind('/')); }

}  // namespace

// Each case is a condition file with a data line and the keyword lines under test.
TEST(ReadConditionFile, KeywordLines) {
  struct Case {
    const char* lines;
    // Called with the settings and header read for the case; it makes its own expectations.
    std::function<void(const MEMSettings&, const DataSetHeader&)> check;
  };
  // Both the current and the initial lambda must be set. In the cases below, 0.001 is the value
  // left when no number is read (auto, x or lambda0.5).
  auto lambdaIs = [](double value) {
    return [value](const MEMSettings& s, const DataSetHeader&) {
      EXPECT_DOUBLE_EQ(s.lambda_, value);
      EXPECT_DOUBLE_EQ(s.initialLambda_, value);
    };
  };
  // A keyword without its number (restart, use_prior) sets 1, and a later line overrides an
  // earlier one. A word the keyword does not know leaves the value set before; weight_d auto gives
  // -2. scale_sigma 2 gives scio 0.25, while SCIO sets it directly and scale_sigma 0 leaves it at
  // 1. A later MEM(F) does not undo an earlier mem(i). Only the first word of a title is kept.
  const Case cases[] = {
      {"LAMBDA 0.5", lambdaIs(0.5)},
      {"lambda = 0.5", lambdaIs(0.5)},
      {"lambda -0.5", lambdaIs(0.5)},  // the sign in front of the first number is skipped
      {"lambda auto", lambdaIs(0.001)},
      {"lambda x", lambdaIs(0.001)},
      {"lambda\t0.5", lambdaIs(0.5)},  // a tab separates like a space
      {"lambda0.5", lambdaIs(0.001)},  // no blank: an unknown keyword
      {"restart ", [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.restart_, 1); }},
      {"restart 1\nrestart 0", [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.restart_, 0); }},
      {"use_prior", [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.usePrior_, 1); }},
      {"use_prior 2", [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.usePrior_, 2); }},
      {"weight_d power 2", [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.weightD_, 2.0); }},
      {"weight_d power 1\nweight_d auto",
       [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.weightD_, -2.0); }},
      {"weight_d power 1\nweight_d linear 3",
       [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.weightD_, 1.0); }},
      {"scale_sigma 2", [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.scio_, 0.25f); }},
      {"SCIO 0.5", [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.scio_, 0.5f); }},
      {"scale_sigma 0", [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.scio_, 1.0f); }},
      {"perform MEM(I)", [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.intensityData_, 1); }},
      {"perform mem(i)\nperform MEM(F)",
       [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.intensityData_, 1); }},
      {"perform MEM(F)", [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.intensityData_, 0); }},
      // Only the keyword ignores case: mixed-case argument words are not recognised.
      {"perform Mem(I)", [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.intensityData_, 0); }},
      {"weight_d power 1\nweight_d AUTO\nweight_d POWER 3",
       [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.weightD_, 1.0); }},
      {"title Silicon powder", [](const MEMSettings&, const DataSetHeader& h) { EXPECT_EQ(h.title_, "Silicon"); }},
      {"cell 5.43 5.43 5.43 90 90 120\nspace_group 227 2",
       [](const MEMSettings&, const DataSetHeader& h) {
         // The cell angles are kept even when they do not fit the space group, and the second
         // number of space_group is its setting.
         EXPECT_EQ(h.cell_[0], 5.43f);
         EXPECT_EQ(h.cell_[5], 120.0f);
         EXPECT_EQ(h.spaceGroupNumber_, 227);
         EXPECT_EQ(h.spaceGroupSetting_, 2);
       }},
      // Uncertainties in brackets, as a CIF gives the cell, are read past.
      {"cell 5.4309(2) 5.4309(2) 7.12(11) 90 90.0(1) 120",
       [](const MEMSettings&, const DataSetHeader& h) {
         // Every bracketed uncertainty is skipped, so 7.12(11) is read as 7.12 and 90.0(1) as 90.
         EXPECT_EQ(h.cell_, (std::array<float, 6>{{5.4309f, 5.4309f, 7.12f, 90.0f, 90.0f, 120.0f}}));
       }},
      {"elements 2\n  Si 8\n# comment between\nFe4\nelements 1\nO 16",
       [](const MEMSettings&, const DataSetHeader& h) {
         // Comment lines between species lines are skipped, "Fe4" is split into symbol and count
         // without a blank, and a second elements line appends its species to the first ones.
         EXPECT_EQ(h.speciesSymbols_, (std::vector<std::string>{"Si", "Fe", "O"}));
         EXPECT_EQ(h.speciesCounts_, (std::vector<double>{8, 4, 16}));
       }},
      {"elements 0\nmax_cycles 7",
       [](const MEMSettings& s, const DataSetHeader& h) {
         // With elements 0 no species line is taken, so the next line is read as a keyword again.
         EXPECT_TRUE(h.speciesSymbols_.empty());
         EXPECT_EQ(s.maxCycles_, 7);
       }},
      {"js_param 1 2 3",
       [](const MEMSettings& s, const DataSetHeader&) {
         EXPECT_EQ(s.jsA_, 1.0);
         EXPECT_EQ(s.jsB_, 2.0);
         EXPECT_EQ(s.jsC_, 3.0);
       }},
      {"weight_cn -1 0.5 0 0 0 0 0 0.25",
       [](const MEMSettings& s, const DataSetHeader&) {
         // The leading -1 is read as 1: the sign before the first number is skipped, as with
         // lambda.
         EXPECT_EQ(s.weightCn_, (std::array<double, 8>{{1, 0.5, 0, 0, 0, 0, 0, 0.25}}));
       }},
      {"Algorithm 0\nbeam_source 2\nmax_cycles 200\ndelta_d 0.1\nepsilon 1e-4\nsigma_cutoff 2\n"
       "weight_cutoff 6\nweight_m 1.5\nresolution 0.2\nlambda_coef 0.1",
       [](const MEMSettings& s, const DataSetHeader&) {
         // lambda_coef is a float field, hence the 0.1f below, while the double fields compare
         // with double literals.
         EXPECT_EQ(s.algorithm_, 0);
         EXPECT_EQ(s.beamSource_, 2);
         EXPECT_EQ(s.maxCycles_, 200);
         EXPECT_EQ(s.deltaD_, 0.1);
         EXPECT_EQ(s.epsilon_, 1e-4);
         EXPECT_EQ(s.sigmaCutoff_, 2.0);
         EXPECT_EQ(s.weightCutoff_, 6.0);
         EXPECT_EQ(s.weightM_, 1.5);
         EXPECT_EQ(s.resolution_, 0.2);
         EXPECT_EQ(s.lambdaCoef_, 0.1f);
       }},
      {"max_cycles 99999999999\nepsilon nan\nresolution inf\nalgorithm 2x",
       [](const MEMSettings& s, const DataSetHeader&) {
         // A number outside the accepted range and the words nan and inf are all refused, and
         // their fields keep the defaults of 1000, 0.001 and 0.
         EXPECT_EQ(s.maxCycles_, 1000);
         EXPECT_EQ(s.epsilon_, 0.001);
         EXPECT_EQ(s.resolution_, 0.0);  // the default: the grid from the data's d_min
         EXPECT_EQ(s.algorithm_, 2);     // reading stops at the first character that does not fit
       }},
      {"lambda_control standard",
       [](const MEMSettings& s, const DataSetHeader&) {
         EXPECT_EQ(s.lambdaControl_, 0);
         // -1 stands for "not given".
         EXPECT_EQ(s.weightRefit_, -1);  // not given: follows the control
       }},
      {"weight_refit restarts\nweight_refit sometimes",
       [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.weightRefit_, 1); }},
      {"weight_refit restarts\nweight_refit never",
       [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.weightRefit_, 0); }},
      {"lambda_control fast\nLAMBDA_CONTROL standard",
       [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.lambdaControl_, 0); }},
      // An unknown word (or the argument in capitals) leaves the setting as it was.
      {"lambda_control fast\nlambda_control quick\nlambda_control STANDARD\nlambda_control faster",
       [](const MEMSettings& s, const DataSetHeader&) { EXPECT_EQ(s.lambdaControl_, 1); }},
      {"frobnicate 3\n1\n0.5 2\n=== \n",
       [](const MEMSettings& s, const DataSetHeader&) {
         // An unknown keyword, bare numbers and a line of "=" are all passed over: the defaults
         // stay, and the type still comes from si.mem.
         EXPECT_EQ(s.maxCycles_, 1000);
         EXPECT_EQ(s.fileType_, kFileTypeMem);
       }},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Every case gets the same data line first, so the read can succeed and only the keyword lines
    // vary.
    const ReadResult result = ReadText(dir, std::string("data si.mem\n") + c.lines + "\n");
    // ASSERT ends the whole test at the first case whose read fails, showing the lines and the
    // messages.
    ASSERT_TRUE(result.ok) << c.lines << "\n" << result.messages;
    // The trace is set after the assert, so it labels the failures reported inside check.
    SCOPED_TRACE(c.lines);
    c.check(result.settings, result.header);
  }
}

TEST(ReadConditionFile, DataPathAndMemFileType) {
  TempDir dir;
  struct Case {
    const char* text;
    std::string path;
    int type;
  };
  // Relative paths are joined to the folder of test.oska, "." parts are dropped and ".." removes
  // one folder. The extension chooses the type. mem_file_type 1 changes the type only when it
  // follows a data line naming a .mem file.
  const Case cases[] = {
      {"data si.mem\n", dir.File("si.mem"), kFileTypeMem},
      {"data si.mem   \t\n", dir.File("si.mem"), kFileTypeMem},  // trailing blanks dropped
      // A path is taken from the condition file's folder unless it is absolute.
      {"data /home/me/run/x.hkl\n", "/home/me/run/x.hkl", kFileTypeHkl},
      {"data ./x.hkl\n", dir.File("x.hkl"), kFileTypeHkl},
      {"data ../refine/x.hkl\n", ParentOf(dir.path()) + "/refine/x.hkl", kFileTypeHkl},
      {"data sub/./x.hkl\n", dir.File("sub/x.hkl"), kFileTypeHkl},
      {"data = -../x.fcf\n", ParentOf(dir.path()) + "/x.fcf", kFileTypeFcf},  // signs and "=" still skipped
      {"data = my data.fcf\n", dir.File("my data.fcf"), kFileTypeFcf},
      {"mem_file_type 1\ndata si.mem\n", dir.File("si.mem"), kFileTypeMem},  // before data: no effect
      {"data si.mem\nMem_file_type 1\n", dir.File("si.mem"), kFileTypeMemTwoDensities},
      {"data si.mem\nmem_file_type 5\n", dir.File("si.mem"), kFileTypeMem},  // only 0 and 1 mean something
      {"data si.hkl\nmem_file_type 1\n", dir.File("si.hkl"), kFileTypeHkl},
  };
  for (const Case& c : cases) {
    const ReadResult result = ReadText(dir, c.text);
    ASSERT_TRUE(result.ok) << c.text;
    EXPECT_EQ(result.settings.dataPath_, c.path) << c.text;
    EXPECT_EQ(result.settings.fileType_, c.type) << c.text;
  }
}

TEST(ReadConditionFile, DerivesTheOutputNamesOnSuccess) {
  TempDir dir;
  // The output path is built from the data file's base name in the same folder: si.mem gives
  // si.out.
  const ReadResult result = ReadText(dir, "data si.mem\n");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.settings.outPath_, dir.File("si.out"));
  EXPECT_EQ(result.settings.baseName_, "si");
}

TEST(ReadConditionFile, Failures) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // expected on the channels ("" : none)
  };
  const std::string path = dir.File("test.oska");
  const char binaryBytes[] =
      "\x7f"
      "ELF\x00\x01\x02\xff\xfe\r\n\x00data";
  // The array holds zero bytes, so the string gets an explicit length, the array size minus the
  // final terminator; built from a plain char pointer it would stop at the first zero.
  const std::string binary(binaryBytes, sizeof binaryBytes - 1);
  // Each message is compared whole, path included. The overlong data line is cut so the ".mem" is
  // lost, and the message names the cut path. In the open-bracket case, reading stops inside
  // "5.4309(2", so only one number counts.
  const Case cases[] = {
      {"unsupported type", "lambda 0.5\ndata si.txt\nmax_cycles 3\n",
       "The data file named in " + path +
           " cannot be used: its extension names no format the program reads (.mem, .mep, .fos, .fcf, .hkl, .ffo, "
           ".BayMEM or .alb).\n" +
           dir.File("si.txt") + "\n"},
      {"data without a file", "data\n", "The data line of the condition file names no file:\n" + path + "\n"},
      {"data with blanks only", "data    \n", "The data line of the condition file names no file:\n" + path + "\n"},
      {"empty", "", "The condition file names no data file (keyword data):\n" + path + "\n"},
      {"comments only", "#OSKA_FORMAT_VER 1.0\n\n# data si.mem\n",
       "The condition file names no data file (keyword data):\n" + path + "\n"},
      {"binary", binary, "The condition file names no data file (keyword data):\n" + path + "\n"},
      {"species lines missing", "data si.mem\nelements 3\nSi 8\n# end",
       "The condition file ends before its 3 species lines:\n" + path + "\n"},
      {"species count unreadable", "data si.mem\nelements 2\nSi 8\nlambda 0.5\n",
       "A species line of the condition file could not be read:\nlambda 0.5\n" + path + "\n"},
      {"overlong data path", "data " + std::string(2000, 'a') + ".mem\n",  // cut: no extension left
       "The data file named in " + path +
           " cannot be used: its name has no extension to tell its format (.mem, .mep, .fos, .fcf, .hkl, .ffo, "
           ".BayMEM or .alb).\n" +
           dir.File(std::string(1018, 'a')) + "\n"},
      // A cell of fewer than six numbers would leave the rest at 1 angstrom and 90 degrees.
      {"cell cut short", "data si.mem\ncell 4 5 x\n",
       "The cell line of the condition file gives 2 of the six numbers a b c alpha beta gamma:\n4 5 x\n" + path +
           "\n"},
      {"cell with an open bracket", "data si.mem\ncell 5.4309(2 5.4309 5.4309 90 90 90\n",
       "The cell line of the condition file gives 1 of the six numbers a b c alpha beta gamma:\n5.4309(2 5.4309 "
       "5.4309 90 90 90\n" +
           path + "\n"},
  };
  // Every case must fail, and its message must match exactly, with nothing else printed.
  for (const Case& c : cases) {
    const ReadResult result = ReadText(dir, c.text);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.messages, c.message) << c.name;
  }
}

TEST(ReadConditionFile, UnsupportedTypeKeepsTheResolvedPath) {
  TempDir dir;
  // The path is resolved and the type recorded before the extension is refused, so callers still
  // see both.
  const ReadResult result = ReadText(dir, "data si.txt\n");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.settings.fileType_, kFileTypeUnsupported);
  EXPECT_EQ(result.settings.dataPath_, dir.File("si.txt"));
}

TEST(ReadConditionFile, OverlongLinesAreCutAndReadingGoesOn) {
  TempDir dir;
  // The lambda line is cut after thousands of blanks and reading goes on with the next line. The
  // long comment ends at a bare \r, and max_cycles 12, with no line end at all, is still read.
  const ReadResult result = ReadText(dir, "data si.mem\nlambda 0.5" + std::string(3000, ' ') + "9\r\n# " +
                                              std::string(5000, '#') + "\rmax_cycles 12");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.settings.lambda_, 0.5);
  EXPECT_EQ(result.settings.maxCycles_, 12);  // last line without a line end
}

TEST(ReadConditionFile, FilesThatCannotBeOpened) {
  TempDir dir;
  // The bracketed text is the system's error text for each failure: a missing file, and a folder
  // given as the condition file.
  const std::pair<std::string, const char*> cases[] = {{dir.File("missing.oska"), "No such file or directory"},
                                                       {dir.path(), "Is a directory"}};
  for (const auto& c : cases) {
    MEMSettings settings;
    DataSetHeader header;
    oska_test::MessageCapture capture;
    EXPECT_FALSE(ReadConditionFile(c.first, settings, header)) << c.first;
    // Three lines: a fixed sentence, the path, then the reason indented in brackets.
    EXPECT_EQ(capture.text(), "Input file could not be opened.\n" + c.first + "\n  (" + c.second + ")\n");
  }
}
