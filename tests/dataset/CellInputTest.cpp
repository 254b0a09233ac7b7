// Cells as users write them: uncertainties in brackets, a cell the chosen
// group does not keep, angles that close no cell or lie outside 0-180.
#include <gtest/gtest.h>

#include <string>

#include "DataSetTestSupport.h"
#include "settings/ConditionFile.h"

using namespace oska_test;

namespace {

// The same reflection list is written as x.hkl for every case, so whether a case loads depends
// only on its cell and space_group lines.
const char kHklLines[] =
    "   1   1   1  100.00    2.00\n   2   2   0   50.00    1.00\n   0   0   0    0.00    0.00\n";

// Outcome of one pass: ok is the combined result of reading, ApplyHeader and Load, messages holds
// everything printed meanwhile, and data stays alive so a caller can read the cell after a
// success.
struct Loaded {
  bool ok = false;
  std::string messages;
  std::unique_ptr<MEMData3D> data;
};

// The route of "oska x.oska" up to the loaded data set: the condition file,
// its cell and group handed to the data set, then the .hkl file.
Loaded LoadThroughConditionFile(const std::string& keywordLines) {
  // Loads the space-group tables first, since the cases look groups up by number and setting.
  UseProgramTables();
  TempDir dir;
  WriteTextFile(dir.File("x.hkl"), kHklLines);
  // Every condition file names x.hkl and fixes resolution 0.5; the case's own keyword lines come
  // last.
  WriteTextFile(dir.File("x.oska"), "data x.hkl\nresolution 0.5\n" + keywordLines);
  Loaded result;
  result.data = std::make_unique<MEMData3D>();
  // The capture is made before the first step, so messages from the reader, ApplyHeader and Load
  // all land in one text.
  MessageCapture capture;
  DataSetHeader header;
  // The && chain stops at the first failure: a refused condition file skips ApplyHeader, and a
  // refused header skips Load, so ok is true only when all three succeed.
  result.ok = ReadConditionFile(dir.File("x.oska"), result.data->settings_, header) &&
              result.data->ApplyHeader(header) && result.data->Load();
  result.messages = capture.text();
  return result;
}

}  // namespace

TEST(CellOfTheConditionFile, IsReadAsWrittenAndCheckedAgainstTheGroup) {
  struct Case {
    const char* name;
    const char* lines;
    const char* message;  // "" : loads
  };
  // An empty message marks a case that must load; otherwise the message need only occur somewhere
  // in the output, so several entries give just its tail, and the huge-angle case does not depend
  // on how its value is echoed back.
  const Case cases[] = {
      {"uncertainties in brackets", "cell 5.4309(2) 5.4309(2) 5.4309(2) 90 90 90\nspace_group 227 2\n", ""},
      {"lengths within the tolerance", "cell 5.4309 5.4311 5.4308 90 90 90.05\nspace_group 227 2\n", ""},
      {"monoclinic, unique axis b", "cell 5 6 7 90 100.5 90\nspace_group 14 1\n", ""},
      {"hexagonal", "cell 3.2 3.2 5.2 90 90 120\nspace_group 186 1\n", ""},
      {"cubic group, one length given", "cell 5.4309 1 1 90 90 90\nspace_group 227 2\n",
       "does not have the symmetry of the space group F d -3 m, which needs b = a (1 and 5.4309), c = a (1 and "
       "5.4309).\n"},
      {"hexagonal group, orthogonal cell", "cell 3.2 3.2 5.2 90 90 90\nspace_group 186 1\n",
       "which needs gamma = 120 (90).\n"},
      {"tetragonal group, unequal a and b", "cell 4 4.1 6 90 90 90\nspace_group 136 1\n",
       "which needs b = a (4.1 and 4).\n"},
      {"monoclinic group, alpha not 90", "cell 5 6 7 91 100 90\nspace_group 14 1\n",
       "which needs alpha = 90 (91).\n"},
      {"angles that close no cell", "cell 5 5 5 170 170 170\nspace_group 1 1\n",
       "The cell parameters 5 5 5 170 170 170 of the condition file describe no unit cell.\n"},
      {"a negative angle", "cell 5 5 5 90 90 -90\n",
       "The cell parameters 5 5 5 90 90 -90 of the condition file describe no unit cell.\n"},
      {"an angle above 180", "cell 5 5 5 90 450 90\n",
       "The cell parameters 5 5 5 90 450 90 of the condition file describe no unit cell.\n"},
      {"a huge angle", "cell 5 5 5 4294967297 90 90\n", "of the condition file describe no unit cell.\n"},
      {"a group not in the table", "cell 5 5 5 90 90 90\nspace_group 231 1\n",
       "The space group 231 with setting 1 of the condition file is not in the space-group table.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded loaded = LoadThroughConditionFile(c.lines);
    // Even a case that loads must not print the "gives no unit cell" message.
    if (*c.message == '\0') {
      EXPECT_TRUE(loaded.ok) << loaded.messages;
      EXPECT_EQ(loaded.messages.find("gives no unit cell"), std::string::npos);
    } else {
      EXPECT_FALSE(loaded.ok);
      // A substring search that prints all messages on failure, so the refusal actually given is
      // visible.
      EXPECT_NE(loaded.messages.find(c.message), std::string::npos) << loaded.messages;
    }
  }
  // The bracketed uncertainty must be stripped from the value: each of cell_[0] to cell_[2] reads
  // as 5.4309, compared within a few float units in the last place.
  const Loaded silicon =
      LoadThroughConditionFile("cell 5.4309(2) 5.4309(2) 5.4309(2) 90 90 90\nspace_group 227 2\n");
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(silicon.data->cell_.cell_[i], 5.4309f);
}

// The data files that carry their own cell refuse angles outside 0-180
// degrees: -90 has the cosine of 90 and would turn the cell left-handed.
TEST(CellOfTheDataFile, AnglesOutsideZeroTo180AreNoCell) {
  UseProgramTables();
  // The reflection loop shared by the .fcf cases, with amplitude columns and two rows; only the
  // cell header in front of it changes.
  const std::string fcfLoop =
      "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_meas\n_refln_F_sigma\n"
      "_refln_A_calc\n_refln_B_calc\n1 0 0 10 1 10 0\n0 1 1 5 1 5 0\n";
  // A cubic cell of edge 7 whose gamma is the one varied value.
  auto fcf = [&](const char* gamma) {
    return std::string(
               "_cell_length_a 7\n_cell_length_b 7\n_cell_length_c 7\n_cell_angle_alpha 90\n"
               "_cell_angle_beta 90\n_cell_angle_gamma ") +
           gamma + "\n" + fcfLoop;
  };
  // A BayMEM file whose cell line is the varied part, followed by two reflections between fbegin
  // and endf.
  auto baymem = [](const char* cell) {
    return std::string("title Test\ndimension 3\ncell ") + cell + "\nfbegin\n1 0 0 10 0 1\n0 1 1 5 2 0.5\nendf\n";
  };
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    bool loads;
  };
  // 180 and 0 are refused as well as -90 and 450, so as these cases show an accepted angle lies
  // strictly between 0 and 180.
  const Case cases[] = {
      {"fcf, 90", "x.fcf", fcf("90"), true},
      {"fcf, 90(1) with its uncertainty", "x.fcf", fcf("90.00(1)"), true},
      {"fcf, -90", "x.fcf", fcf("-90"), false},
      {"fcf, 450", "x.fcf", fcf("450"), false},
      {"fcf, 4294967297", "x.fcf", fcf("4294967297"), false},
      {"fcf, 180", "x.fcf", fcf("180"), false},
      {"BayMEM, uncertainties", "x.BayMEM", baymem("7.1(2) 7.1(2) 7.1(2) 90 90 90"), true},
      {"BayMEM, -90", "x.BayMEM", baymem("7 7 7 -90 90 90"), false},
      {"BayMEM, 450", "x.BayMEM", baymem("7 7 7 90 450 90"), false},
      {"mem, 0", "x.mem", MemFile("5 6 7 0 90 90", "1 1 8 8 8", "10 0", "1\n1 0 0 3 0 1\n0\n0\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    bool loaded = false;
    std::string messages;
    // The extension of c.file picks the reader, since NewDataSet takes the file type from the
    // path.
    auto data = LoadDataFile(dir, c.file, c.text, loaded, messages);
    EXPECT_EQ(loaded, c.loads) << messages;
    if (!c.loads) {
      EXPECT_NE(messages.find("describe no unit cell"), std::string::npos) << messages;
    }
  }
}

// One mistyped operator of P 63 m c ("x-y, x, z" for "x-y, x, z+1/2") makes a
// list that is no group; it is refused naming a product the list lacks.
TEST(SymmetryLoopOfTheFcfFile, MustBeAGroup) {
  // The twelve operators of P 63 m c; entry 5, "x-y,x,z+1/2", is the one the mistyped case
  // replaces with "x-y,x,z".
  const char* const operators[12] = {"x,y,z",        "-y,x-y,z",    "-x+y,-x,z",    "-x,-y,z+1/2",
                                     "y,-x+y,z+1/2", "x-y,x,z+1/2", "-y,-x,z",      "-x+y,y,z",
                                     "x,x-y,z",      "y,x,z+1/2",   "x-y,-y,z+1/2", "-x,-x+y,z+1/2"};
  // mistyped is the index of the operator to replace; -1 replaces none and gives the intact group.
  auto fcf = [&](int mistyped) {
    std::string text =
        "_cell_length_a 3.25\n_cell_length_b 3.25\n_cell_length_c 5.2\n_cell_angle_alpha 90\n"
        "_cell_angle_beta 90\n_cell_angle_gamma 120\nloop_\n_space_group_symop_operation_xyz\n";
    for (int i = 0; i < 12; ++i) text += std::string("'") + (i == mistyped ? "x-y,x,z" : operators[i]) + "'\n";
    return text +
           "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_meas\n_refln_F_sigma\n"
           "_refln_A_calc\n_refln_B_calc\n1 0 0 10 1 10 0\n0 0 2 5 1 5 0\n";
  };
  TempDir dir;
  bool loaded = false;
  std::string messages;
  auto group = LoadDataFile(dir, "x.fcf", fcf(-1), loaded, messages);
  ASSERT_TRUE(loaded) << messages;
  EXPECT_EQ(group->cell_.number_, 186);
  // A second file name in the same scratch directory; loaded and messages are overwritten by this
  // call.
  auto mistyped = LoadDataFile(dir, "y.fcf", fcf(5), loaded, messages);
  EXPECT_FALSE(loaded);
  EXPECT_NE(messages.find("The 12 symmetry operators of the file are not a group: "), std::string::npos)
      << messages;
  EXPECT_NE(messages.find(", which the list lacks.\n"), std::string::npos) << messages;
  // The broken list must be refused outright, with no mention of a custom group.
  EXPECT_EQ(messages.find("custom group"), std::string::npos) << messages;
}
