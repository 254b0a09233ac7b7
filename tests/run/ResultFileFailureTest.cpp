// A run whose result files cannot all be written ends with status 1 and says
// so; the files that can be written still are.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

using oska_test::FileExists;
using oska_test::ReadTextFile;
using oska_test::RunOska;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

// The silicon example, ten cycles: enough to reach the result files.
void WriteShortSiliconRun(const TempDir& dir) {
  WriteTextFile(dir.File("si.mem"), ReadTextFile(OSKA_SOURCE_DIR "/examples/si/si.mem"));
  WriteTextFile(dir.File("si.oska"), "#OSKA_FORMAT_VER 1.0\nperform MEM(F)\ndata si.mem\nmax_cycles 10\n");
}

// A directory where a result file should go: no one, root included, can
// open it for writing.
void Block(const TempDir& dir, const std::string& name) { ASSERT_EQ(mkdir(dir.File(name).c_str(), 0700), 0); }

}  // namespace

TEST(ResultFileFailures, EndTheRunWithStatusOneAndSaySo) {
  struct Case {
    const char* name;
    std::vector<std::string> blocked;
    const char* message;
  };
  const Case cases[] = {
      {"report", {"si.out"}, "1 of the 5 result files could not be written.\n"},
      {"all",
       {"si.out", "si_eps.raw", "si.pgrid", "si.fba", "si_cycles.csv"},
       "No result file could be written.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteShortSiliconRun(dir);
    for (const std::string& name : c.blocked) Block(dir, name);
    const auto result = RunOska(dir.File("si.oska"), dir.path(), "");
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Failed to write " + dir.File(c.blocked[0])), std::string::npos);
  }
  // The epsilon file does not depend on the report.
  TempDir dir;
  WriteShortSiliconRun(dir);
  Block(dir, "si.out");
  RunOska(dir.File("si.oska"), dir.path(), "");
  EXPECT_TRUE(FileExists(dir.File("si_eps.raw")));
  EXPECT_TRUE(FileExists(dir.File("si.pgrid")));
}

TEST(ResultFileFailures, ACompleteRunEndsWithStatusZero) {
  TempDir dir;
  WriteShortSiliconRun(dir);
  const auto result = RunOska(dir.File("si.oska"), dir.path(), "");
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(result.output.find("could not be written"), std::string::npos);
}

// The prior written from a structure model is a result file like the others.
TEST(ResultFileFailures, AModelPriorThatCannotBeWrittenEndsWithStatusOne) {
  TempDir dir;
  WriteTextFile(dir.File("si.mem"), ReadTextFile(OSKA_SOURCE_DIR "/examples/si/si.mem"));
  WriteTextFile(dir.File("si_model.cif"), ReadTextFile(OSKA_SOURCE_DIR "/examples/si/si_model.cif"));
  WriteTextFile(dir.File("si.oska"),
                "#OSKA_FORMAT_VER 1.0\nperform MEM(F)\ndata si.mem\nmax_cycles 10\nprior_model si_model.cif\n");
  Block(dir, "si_model.pgrid");
  const auto result = RunOska(dir.File("si.oska"), dir.path(), "");
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_NE(result.output.find("Failed to write " + dir.File("si_model.pgrid") + "\n  (Is a directory)\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("1 of the 6 result files could not be written.\n"), std::string::npos);
  EXPECT_TRUE(FileExists(dir.File("si.pgrid")));
}
