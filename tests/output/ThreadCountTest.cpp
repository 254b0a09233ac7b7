// One result for any thread count: the zno example analysed on teams of 1,
// 3 and 8 threads (and 1, 2, 3 and 8 blocks in process, on both transform
// paths) leaves the same result files, byte for byte, elapsed times aside.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "OutputRun.h"
#include "dataset/MEMData3D.h"
#include "engine/DataSetBinding.h"
#include "run/ProgramDirectory.h"
#include "run/TestMessageCapture.h"
#include "settings/ConditionFile.h"
#include "settings/DataSetHeader.h"
#include "support/TestSupport.h"

using namespace output_test;

namespace {

// The report's elapsed-time lines are the only ones that may differ.
std::string WithoutElapsedTimes(const std::string& report) {
  const size_t start = report.find("  Elapsed times:\n");
  if (start == std::string::npos) return report;
  const size_t end = report.find(" s)\n", start);
  if (end == std::string::npos) return report.substr(0, start);
  return report.substr(0, start) + report.substr(end + 4);
}

// The report names its files with the run's directory.
std::string WithoutDirectory(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "<dir>");
  return text;
}

// The cycle log without its last column, the elapsed seconds.
std::string WithoutSeconds(const std::string& log) {
  std::string kept;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    kept += line.substr(0, line.rfind(',')) + "\n";
    start = end + 1;
  }
  return kept;
}

bool EndsWith(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every file the run wrote (inputs excluded), by name; the report and the
// cycle log without what depends on the directory or the clock.
std::map<std::string, std::string> ResultFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "zno.mem" || name == "zno.oska") continue;
    const std::string bytes = ReadBytes(entry.path().string());
    if (EndsWith(name, ".out"))
      files[name] = WithoutDirectory(WithoutElapsedTimes(bytes), dir);
    else if (EndsWith(name, "_cycles.csv"))
      files[name] = WithoutSeconds(bytes);
    else
      files[name] = bytes;
  }
  return files;
}

// The zno example in a scratch directory, cut short by `settings`.
void CopyExample(const oska_test::TempDir& dir, const std::string& settings) {
  const std::string source = OSKA_SOURCE_DIR "/examples/zno/";
  oska_test::WriteTextFile(dir.File("zno.mem"), oska_test::ReadTextFile(source + "zno.mem"));
  oska_test::WriteTextFile(dir.File("zno.oska"), oska_test::ReadTextFile(source + "zno.oska") + settings);
}

void ExpectSameFiles(const std::map<std::string, std::string>& files,
                     const std::map<std::string, std::string>& reference, const std::string& what) {
  ASSERT_FALSE(reference.empty());
  ASSERT_EQ(files.size(), reference.size()) << what;
  for (const auto& [name, bytes] : reference) {
    const auto found = files.find(name);
    ASSERT_NE(found, files.end()) << what << ": " << name;
    EXPECT_TRUE(found->second == bytes) << what << ": " << name << " differs";
  }
}

struct AlgorithmCase {
  const char* name;
  const char* settings;
};

const AlgorithmCase kAlgorithms[] = {
    {"L-BFGS", "\nalgorithm 1\nmax_cycles 120\n"},
    {"ZSPA", "\nalgorithm 0\nmax_cycles 40\n"},
};

// The program as a user runs it: the team follows OMP_NUM_THREADS (the run
// sizes its blocks to the work and the cores, and zno's grid asks for more
// than eight); the governor may shrink the team on a busy machine.
TEST(ThreadCount, ProgramWritesTheSameFilesOnOneThreeAndEightThreads) {
  const char* saved = std::getenv("OMP_NUM_THREADS");
  const std::string previous = saved != nullptr ? saved : "";
  for (const AlgorithmCase& c : kAlgorithms) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> reference;
    for (const char* threads : {"1", "3", "8"}) {
      oska_test::TempDir dir;
      CopyExample(dir, c.settings);
      setenv("OMP_NUM_THREADS", threads, 1);
      const auto result = oska_test::RunOska(dir.File("zno.oska"), dir.path());
      ASSERT_EQ(result.exitStatus, 0) << result.output;
      const auto files = ResultFiles(dir.path());
      if (reference.empty()) {
        ASSERT_GE(files.size(), 3u);
        reference = files;
      } else {
        ExpectSameFiles(files, reference, std::string(threads) + " threads");
      }
    }
  }
  if (saved != nullptr) {
    setenv("OMP_NUM_THREADS", previous.c_str(), 1);
  } else {
    unsetenv("OMP_NUM_THREADS");
  }
}

// Runs the example in process with `blocks` blocks on the given path
// (1: FFT, 2: DFT) and a team of at most `team` threads (0: the default);
// returns the files it wrote.
std::map<std::string, std::string> RunWithBlocks(const std::string& settings, int blocks, int path, int team = 0) {
  struct TeamCap {
    int saved = omp_get_max_threads();
    ~TeamCap() { omp_set_num_threads(saved); }
  } cap;
  if (team > 0) omp_set_num_threads(team);
  oska_test::TempDir dir;
  CopyExample(dir, settings);
  MEMData3D data;
  DataSetHeader header;
  oska_test::MessageCapture capture;
  if (!ReadConditionFile(dir.File("zno.oska"), data.settings_, header)) return {};
  data.ApplyHeader(header);
  if (!data.Load()) return {};
  data.threadCount_ = blocks;
  data.pathOverride_ = path;
  if (!data.PrepareAnalysis(EngineInputsOf(data), nullptr, nullptr)) return {};
  if (data.blockCount_ != blocks) return {};
  data.RunAnalysis();
  if (data.lastWriteFailures_ != 0) return {};
  return ResultFiles(dir.path());
}

TEST(ThreadCount, EveryBlockCountWritesTheSameFilesOnBothPaths) {
  ASSERT_TRUE(LoadTablesForWholeRuns());
  EmptyStandardInput();
  for (const AlgorithmCase& c : kAlgorithms) {
    for (int path : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + (path == 1 ? ", FFT path" : ", DFT path"));
      const auto reference = RunWithBlocks(c.settings, 1, path);
      ASSERT_GE(reference.size(), 3u);
      for (int blocks : {2, 3, 8})
        ExpectSameFiles(RunWithBlocks(c.settings, blocks, path), reference, std::to_string(blocks) + " blocks");
      // A team smaller than the blocks, as the governor leaves on a busy machine.
      ExpectSameFiles(RunWithBlocks(c.settings, 8, path, 3), reference, "8 blocks on 3 threads");
    }
  }
}

}  // namespace
