// Truncated, malformed and absurd data files: a message, no crash, no
// unbounded allocation, and counts that describe the records exactly.
#include <gtest/gtest.h>

#include "DataSetTestSupport.h"

using namespace oska_test;

namespace {

// Wraps MemFile with a fixed 5 x 6 x 7 orthogonal cell and the totals line "10 0", so each case
// varies only the group line and the blocks that follow the totals.
std::string P1File(const std::string& groupLine, const std::string& blocks) {
  return MemFile("5 6 7 90 90 90", groupLine, "10 0", blocks);
}

}  // namespace

// Each case is written to a file and loaded. A case passes when the load result and the message
// match and, for a loaded file, the counts equal what the reader kept.
TEST(MalformedMemFile, EndsCleanlyWithAMessageAndConsistentCounts) {
  struct Case {
    const char* name;
    std::string text;
    bool loaded;
    const char* message;  // empty: none expected
    int isolated;
    std::vector<int> groupSizes;
    int unobserved;
  };
  // The blocks run in this order: the isolated count and its lines, the group count, each group's
  // member count and lines, then the unobserved count and lines. With -5, no isolated lines are
  // read, so "0", "1" and "0 0 1" become zero groups and one unobserved reflection. In "group
  // without a value" the first group's members carry only indices, so only the second group of one
  // is kept and groupSizes is {1}. Absurd counts stop at the end of the file with what was read: 2
  // of 1000000000 member lines form one group of 2.
  const Case cases[] = {
      {"announces more isolated reflections than it holds",
       P1File("1 1 8 8 8", "5\n1 0 0 1 0 1\n0 1 0 1 0 1\n"),
       true,
       "The file ended after 2 of the 5 isolated reflections it announces.\n",
       2,
       {},
       0},
      {"absurd isolated count",
       P1File("1 1 8 8 8", "2147483647\n1 0 0 1 0 1\n"),
       true,
       "The file ended after 1 of the 2147483647 isolated reflections it announces.\n",
       1,
       {},
       0},
      {"negative isolated count",
       P1File("1 1 8 8 8", "-5\n0\n1\n0 0 1\n"),
       true,
       "The number of isolated reflections is negative (-5); no isolated reflections are read.\n",
       0,
       {},
       1},
      {"isolated count beyond int",
       P1File("1 1 8 8 8", "99999999999999999999\n0\n1\n0 0 1\n"),
       true,
       "The number of isolated reflections cannot be read from the line \"99999999999999999999\"; "
       "no isolated reflections are read.\n",
       0,
       {},
       1},
      {"group count that is no number",
       P1File("1 1 8 8 8", "0\nnone\n1\n0 0 1\n"),
       true,
       "The number of groups cannot be read from the line \"none\"; no groups are read.\n",
       0,
       {},
       1},
      {"absurd member count",
       P1File("1 1 8 8 8", "0\n1\n1000000000\n1 1 0 4 1\n1 2 0\n"),
       true,
       "The file ended after 2 of the 1000000000 group member lines it announces.\n",
       0,
       {2},
       0},
      {"absurd group count",
       P1File("1 1 8 8 8", "0\n99999999\n1\n1 1 0 4 1\n"),
       true,
       "The file ended after 1 of the 99999999 groups it announces.\n",
       0,
       {1},
       0},
      {"negative member count",
       P1File("1 1 8 8 8", "0\n2\n-4\n1\n1 1 0 4 1\n0\n"),
       true,
       "A group announces a negative number of members (-4); it is skipped.\n",
       0,
       {1},
       0},
      {"group without a value is left out",
       P1File("1 1 8 8 8", "0\n2\n2\n1 0 0\n0 1 0\n1\n0 0 1 3 1\n0\n"),
       true,
       "1 groups have no member line with an observed value; they are left out.\n",
       0,
       {1},
       0},
      {"zero sigma",
       P1File("1 1 8 8 8", "2\n1 0 0 1 0 0\n0 1 0 1 0 1\n0\n0\n"),
       true,
       "1 isolated reflections with a standard uncertainty that is not positive were skipped.\n",
       1,
       {},
       0},
      {"index far beyond any grid",
       P1File("1 1 8 8 8", "2\n1e300 0 0 1 0 1\n0 1 0 1 0 1\n0\n0\n"),
       true,
       "",
       1,
       {},
       0},
      {"grid too large", P1File("1 1 100000 8 8", "0\n0\n0\n"), false, "is too large", 0, {}, 0},
      {"group not in the table",
       P1File("231 1 8 8 8", "0\n0\n0\n"),
       false,
       "The space group 231 with setting 1 is not in the space-group table.\n",
       0,
       {},
       0},
      {"no cell",
       MemFile("0 6 7 90 90 90", "1 1 8 8 8", "10 0", "0\n0\n0\n"),
       false,
       "describe no unit cell",
       0,
       {},
       0},
      // A cell this small would make every reciprocal-space size explode.
      {"cell of less than a cubic angstrom",
       MemFile("1e-5 1e-5 1e-5 90 90 90", "1 1 8 8 8", "10 0", "0\n0\n0\n"),
       false,
       "describe no unit cell",
       0,
       {},
       0},
      {"cut after the totals line", P1File("1 1 8 8 8", ""), true, "", 0, {}, 0},
  };
  // Each case gets its own TempDir, so every case writes bad.mem afresh.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    bool loaded = false;
    std::string messages;
    auto data = LoadDataFile(dir, "bad.mem", c.text, loaded, messages);
    EXPECT_EQ(loaded, c.loaded) << messages;
    // A message is checked only when it is non-empty, and as a substring, so a fragment such as
    // "is too large" matches the full message.
    if (*c.message != '\0') {
      EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
    // Cases expected to fail end here; their count fields are not used.
    if (!c.loaded) continue;
    EXPECT_TRUE(data->CountsMatchList());
    EXPECT_EQ(data->isolatedCount_, c.isolated);
    EXPECT_EQ(data->groupSizes_, c.groupSizes);
    // Each kept group has one value, so groupValues_ must be exactly as long as groupSizes_.
    EXPECT_EQ(data->groupValues_.size(), c.groupSizes.size());
    EXPECT_EQ(data->unobservedCount_, c.unobserved);
  }
}

TEST(MalformedMemFile, BinaryNoiseEndsWithoutACrash) {
  std::string noise;
  // The bytes are deterministic, (i x 7919 + i / 13) mod 256, so a failure reproduces; i = 1 gives
  // 239.
  for (int i = 0; i < 8192; ++i) noise.push_back(static_cast<char>((i * 7919 + i / 13) % 256));
  // The same bytes go under each extension, and the extension selects the file type the reader
  // uses.
  for (const char* name : {"noise.mem", "noise.fos", "noise.mep", "noise.alb"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    bool loaded = false;
    std::string messages;
    auto data = LoadDataFile(dir, name, noise, loaded, messages);
    // Noise may or may not load; only a loaded result must keep its counts consistent.
    if (loaded) {
      EXPECT_TRUE(data->CountsMatchList());
    }
  }
}

TEST(MalformedMemFile, MissingFileIsReportedAndWaitsForEnter) {
  for (const char* name : {"missing.mem", "missing.fos"}) {
    TempDir dir;
    // The data set is created from a placeholder file, then dataPath_ is pointed at a file that
    // was never written.
    auto data = NewDataSet(dir, "placeholder.mem", "");
    data->settings_.dataPath_ = dir.File(name);
    // fileType_ is 5 for the .fos name and 3 otherwise, so the missing file is met under two file
    // types.
    data->settings_.fileType_ = std::string(name).find(".fos") != std::string::npos ? 5 : 3;
    MessageCapture capture;
    EXPECT_FALSE(data->Load());
    // The message must match exactly: the fixed text, the full path, and the system's reason in
    // parentheses.
    EXPECT_EQ(capture.text(),
              "Input file could not be opened.\n" + dir.File(name) + "\n  (No such file or directory)\n");
  }
}

TEST(Load, FileTypesWithoutAReaderFail) {
  for (int type : {0, 1, 9, -1}) {
    SCOPED_TRACE(type);
    TempDir dir;
    // The file holds one valid isolated reflection, so the failure and the empty reflections_ come
    // from fileType_ alone.
    auto data = NewDataSet(dir, "x.mem", P1File("1 1 8 8 8", "1\n1 0 0 1 0 1\n0\n0\n"));
    data->settings_.fileType_ = type;
    MessageCapture capture;
    EXPECT_FALSE(data->Load());
    EXPECT_EQ(data->reflections_.size(), 0u);
  }
}
