// Inputs the fuzz targets found troublesome (tests/data/fuzz/<target>/),
// fed to the same reader as a run would: each must end cleanly, with the
// outcome a user should see.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstddef>

#include "DataSetTestSupport.h"

using namespace oska_test;

namespace {

struct FuzzFinding {
  const char* file;  // under tests/data/fuzz/
  bool intensity;    // MEM(I), as the .mep type implies
  bool loads;        // what Load returns
  int observed;      // isolated and grouped reflections after loading
  // Most records the data set may hold (the grid's own reflections of a
  // large cell run into millions).
  size_t maxRecords = 100000;
};

class FuzzFindingFile : public ::testing::TestWithParam<FuzzFinding> {};

TEST_P(FuzzFindingFile, EndsCleanly) {
  const FuzzFinding& finding = GetParam();
  const std::string path = std::string(OSKA_TEST_DATA_DIR "/fuzz/") + finding.file;
  ASSERT_TRUE(FileExists(path)) << path;
  TempDir dir;
  const std::string name = path.substr(path.find_last_of('/') + 1);
  bool loaded = false;
  std::string messages;
  auto data = LoadDataFile(dir, name, ReadTextFile(path), loaded, messages, finding.intensity);
  EXPECT_EQ(loaded, finding.loads) << messages;
  EXPECT_EQ(data->isolatedCount_ + data->groupedCount_, finding.observed) << messages;
  EXPECT_LE(data->reflections_.size(), finding.maxRecords);
  EXPECT_TRUE(std::isfinite(data->totalScattering_[0]));
}

INSTANTIATE_TEST_SUITE_P(Findings, FuzzFindingFile,
                         ::testing::Values(
                             // A grid line with a zero division and a file cut after its first
                             // reflection: the grid is chosen from the resolution (a minute's
                             // worth of grid reflections under the fuzzer's instrumentation) and
                             // no observation remains, which the run refuses.
                             FuzzFinding{"mep/truncated_no_grid.mep", true, true, 0},
                             // Header lines damaged into comments: "15 18 88" is read as the cell
                             // and the grid is chosen for it (150 x 180 x 880 at 0.1 A), and no
                             // reflection is observed. The grid's 12 million reflections were
                             // generated (7 minutes, 3.6 GB) before the run refused the file.
                             FuzzFinding{"mep/large_cell_nothing_observed.mep", true, true, 0, 1000}),
                         [](const ::testing::TestParamInfo<FuzzFinding>& info) {
                           std::string name = info.param.file;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
