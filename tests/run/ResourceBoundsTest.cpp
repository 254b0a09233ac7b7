// Sizes that come from a file or a setting never decide on their own what
// the program allocates: a grid that cannot fit is refused by name.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

using oska_test::RunOska;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

std::string P1MemFile(const std::string& grid) {
  return "#\nGrid test\n5 5 5 90 90 90\nP 1\n1 1 " + grid +
         "\n10 0\n2\n1 0 0 2 0 0.1\n0 1 0 2 0 0.1\n0\n0\n";
}

}  // namespace

TEST(ResourceBounds, GridThatCannotFitInMemoryIsRefusedByItsSize) {
  TempDir dir;
  WriteTextFile(dir.File("big.mem"), P1MemFile("4000 4000 4000"));
  WriteTextFile(dir.File("big.oska"), "#OSKA_FORMAT_VER 1.0\nperform MEM(F)\ndata big.mem\nmax_cycles 1\n");
  const auto result = RunOska(dir.File("big.oska"), dir.path());
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_NE(result.output.find("The grid 4000 x 4000 x 4000 needs 2.82e+04 GB of memory; this machine allows "),
            std::string::npos)
      << result.output;
}
