/*
 * Checks the path helpers that the program uses to name and find its files. DetectFileType maps
 * the text after the last dot to a file-type code; IsAbsolutePath, FileNameOf and IsRegularFile
 * answer simple questions about a path. DirectoryOf, ResolvePath and RelativePath rewrite their
 * string argument in place, so each case works on a copy. The PathsInDirectory fixture creates a
 * regular file and a subfolder, because DirectoryOf, IsRegularFile and ResolvePath give different
 * answers for a path that exists as a file, one that exists as a folder and one that is missing.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>

#include "run/FileType.h"
#include "run/PathOperations.h"
#include "support/TestSupport.h"

using oska_test::TempDir;
using oska_test::WriteTextFile;

// The match ignores letter case ("OSKA", "HKL"), and only the last dot counts, so "x.hkl.txt" is
// judged by "txt".
TEST(DetectFileType, CodesFromTheTextAfterTheLastDot) {
  struct Case {
    const char* path;
    int code;
  };
  const Case cases[] = {
      {"/d/si.oska", kFileTypeCondition},
      {"/d/si.OSKA", kFileTypeCondition},
      {"/d/zebar.prf", kFileTypePreferences},
      {"/d/job.alb", kFileTypeAlbJob},
      {"/d/data.BayMEM", kFileTypeBayMem},  // tested before "mem"
      {"/d/data.mem", kFileTypeMem},
      {"/d/data.memo", kFileTypeMem},  // substring match
      {"/d/data.fos", kFileTypeFos},
      {"/d/data.fcf", kFileTypeFcf},
      {"/d/data.mep", kFileTypeMep},
      {"/d/data.ffo", kFileTypeFfo},
      {"/d/data.HKL", kFileTypeHkl},
      {"/d/data.txt", kFileTypeUnsupported},
      {"/d/data", kFileTypeUnsupported},
      {"", kFileTypeUnsupported},
      {"/d/data.", kFileTypeUnsupported},
      {"/d/run.mem/data", kFileTypeUnsupported},  // the only "." lies in a directory name
      {"/d/x.hkl.txt", kFileTypeUnsupported},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectFileType(c.path), c.code) << c.path;
}

// The 125 x's plus "hkl" make 128 characters after the dot, so "hkl" is still seen; with 126 x's
// its last letter is the 129th, beyond the part looked at.
TEST(DetectFileType, LooksAtMostAt128CharactersAfterTheDot) {
  EXPECT_EQ(DetectFileType("a." + std::string(125, 'x') + "hkl"), kFileTypeHkl);
  EXPECT_EQ(DetectFileType("a." + std::string(126, 'x') + "hkl"), kFileTypeUnsupported);
}

// Only "/" makes a path absolute: drive letters, "~" and backslash forms all count as relative.
TEST(IsAbsolutePath, OnlyALeadingSlash) {
  struct Case {
    const char* path;
    bool absolute;
  };
  const Case cases[] = {{"/x", true},      {"/", true},         {"sub/x.hkl", false}, {"./x", false},
                        {"../a/b", false}, {"~/x", false},      {"C:x", false},       {"x.hkl", false},
                        {"", false},       {".\\x.hkl", false}, {":x", false},        {"a:b/c", false}};
  for (const Case& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(FileNameOf, TextAfterTheLastSlash) {
  EXPECT_EQ(FileNameOf("/a/b/si.mem"), "si.mem");
  EXPECT_EQ(FileNameOf("si.mem"), "si.mem");
  // A path ending in "/" has an empty file name.
  EXPECT_EQ(FileNameOf("/a/b/"), "");
}

class PathsInDirectory : public ::testing::Test {
protected:
  void SetUp() override {
    WriteTextFile(dir.File("si.oska"), "data si.mem\n");
    // An ASSERT in SetUp stops the test before any case runs against a missing folder.
    ASSERT_EQ(system(("mkdir -p '" + dir.File("sub") + "'").c_str()), 0);
  }
  TempDir dir;
};

// For an existing file the name is cut off, and withSlash keeps the "/": top + "/si.oska" gives
// top + "/" or top. An existing folder is kept whole, and a missing path is cut at its last "/".
TEST_F(PathsInDirectory, DirectoryOfFollowsWhatExists) {
  struct Case {
    std::string path;
    bool withSlash;
    std::string expected;
  };
  const std::string top = dir.path();
  const Case cases[] = {
      {top + "/si.oska", true, top + "/"},  // existing file
      {top + "/si.oska", false, top},
      {top + "/missing.mem", false, top},   // cut before the last "/"
      {top + "/sub", true, top + "/sub/"},  // existing directory stays
      {top + "/sub/", false, top + "/sub"},
      {top + "/nothing/", false, top + "/nothing"},  // missing: cut at the trailing "/"
      {"plain", true, "plain/"},                     // missing, no "/": stays whole
      {"/", false, "/"},                             // the root stays the root
      {"/si.mem", true, "/"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    DirectoryOf(path, c.withSlash);
    EXPECT_EQ(path, c.expected) << c.path << " slash=" << c.withSlash;
  }
}

// The link to si.oska counts because the check follows it to a regular file; a folder, a device, a
// missing path and an empty path do not count.
TEST_F(PathsInDirectory, OnlyRegularFilesCountAsFiles) {
  ASSERT_EQ(symlink(dir.File("si.oska").c_str(), dir.File("link.oska").c_str()), 0);
  const std::pair<std::string, bool> cases[] = {
      {dir.File("si.oska"), true},  {dir.File("link.oska"), true}, {dir.File("sub"), false},
      {dir.File("missing"), false}, {"/dev/null", false},          {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRegularFile(c.first), c.second) << c.first;
}

// The base's folder is the base itself when the base is a folder, and otherwise the part before
// its last "/". A leading "./" or ".\\" is dropped, and each leading "../" climbs one folder:
// "../si.mem" against top + "/sub/x.oska" starts in top + "/sub", climbs to top and gives top +
// "/si.mem".
TEST_F(PathsInDirectory, ResolvePathAgainstTheBaseDirectory) {
  struct Case {
    std::string path;
    std::string base;
    std::string expected;
  };
  const std::string top = dir.path();
  const std::string condition = top + "/si.oska";
  const Case cases[] = {
      {"si.mem", condition, top + "/si.mem"},
      {"si.mem", top + "/sub", top + "/sub/si.mem"},  // a directory is its own base
      {"si.mem", top + "/sub/", top + "/sub/si.mem"},
      {"si.mem", top + "/sub/new.oska", top + "/sub/si.mem"},
      {".\\si.mem", condition, top + "/si.mem"},
      {"..", top + "/sub/x.oska", top + "/"},
      {"/abs/si.mem", condition, "/abs/si.mem"},       // absolute: left alone
      {"sub/si.mem", condition, top + "/sub/si.mem"},  // a sub-folder of the base's folder
      {"./sub/si.mem", condition, top + "/sub/si.mem"},
      {"../si.mem", top + "/sub/x.oska", top + "/si.mem"},
      {"./../sub/./si.mem", top + "/sub/x.oska", top + "/sub/./si.mem"},  // only leading dots are taken
      {"..si.mem", condition, top + "/..si.mem"},                         // a name, not a climb
      {"a:b/si.mem", condition, top + "/a:b/si.mem"},
      {"si.mem", "/", "/si.mem"},
      {"si.mem", "/x.oska", "/si.mem"},  // base in the root directory
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    ResolvePath(path, c.base);
    EXPECT_EQ(path, c.expected) << c.path << " against " << c.base;
  }
}

TEST_F(PathsInDirectory, ResolvePathWithEmptyOrRelativeBaseUsesTheWorkingDirectory) {
  const std::string cwd = CurrentWorkingDirectory();
  ASSERT_FALSE(cwd.empty());
  std::string path = "si.mem";
  ResolvePath(path, "");
  // When the working directory is the root, no second "/" is added, so the result does not begin
  // with "//".
  const std::string top = cwd + (cwd == "/" ? "" : "/");
  EXPECT_EQ(path, top + "si.mem");
  // A relative base with a folder: the name lies in that folder of the working directory.
  path = "data/si.mem";
  ResolvePath(path, "runs/si.prf");
  EXPECT_EQ(path, top + "runs/data/si.mem");
}

// The result is the path from the folder of `from` to `target`: from "/nonexistent_oska/a/c/d",
// three "../" reach "/nonexistent_oska", and then "b/si.mem" follows.
TEST(RelativePath, SeenFromTheDirectoryOfTheSecondFile) {
  struct Case {
    std::string target;
    std::string from;
    std::string expected;
  };
  const Case cases[] = {
      {"/nonexistent_oska/a/si.mem", "/nonexistent_oska/a/si.oska", "si.mem"},
      {"/nonexistent_oska/a/data/si.mem", "/nonexistent_oska/a/si.oska", "data/si.mem"},
      {"/nonexistent_oska/b/si.mem", "/nonexistent_oska/a/si.oska", "../b/si.mem"},
      {"/nonexistent_oska/b/si.mem", "/nonexistent_oska/a/c/d/si.oska", "../../../b/si.mem"},
  };
  for (const Case& c : cases) {
    std::string target = c.target;
    RelativePath(target, c.from);
    EXPECT_EQ(target, c.expected) << c.target << " from " << c.from;
  }
}
