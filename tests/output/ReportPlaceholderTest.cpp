// Values the report cannot give (the sigma of an unobserved .ffo reflection,
// ln 0 of a shell whose dS/dF all vanish) show the report's placeholder "-",
// never "inf" or "-inf".
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

using namespace oska_test;

namespace {

bool HoldsNonFinite(const std::string& report) {
  return report.find("inf") != std::string::npos || report.find("nan") != std::string::npos;
}

// The report line of reflection h k l (its first occurrence from `from`).
std::string LineOf(const std::string& report, const char* indices, const char* from) {
  const std::size_t start = report.find(from);
  const std::size_t at = report.find(indices, start == std::string::npos ? 0 : start);
  if (at == std::string::npos) return "";
  return report.substr(at, report.find('\n', at) - at);
}

}  // namespace

TEST(ReportPlaceholders, StandInForValuesThatAreNotFinite) {
  TempDir dir;
  // Io = 0 in a .ffo file: the reflection is unobserved with an amplitude but no uncertainty.
  WriteTextFile(dir.File("t.ffo"),
                "1 0 0  0 10.0 0 0 0 0 100.0\n0 1 0  0 8.0 0 0 0 0 64.0\n0 0 1  0 6.0 0 0 0 0 36.0\n"
                "1 1 0  0 5.0 0 0 0 0 25.0\n1 0 1  0 4.0 0 0 0 0 16.0\n0 1 1  0 3.0 0 0 0 0 0\n");
  WriteTextFile(dir.File("t.oska"),
                "data t.ffo\ncell 5 6 7 90 90 90\nelements 1\nSi 2\nresolution 0.5\nmax_cycles 2\n");
  const auto ffo = RunOska(dir.File("t.oska"), dir.path());
  ASSERT_EQ(ffo.exitStatus, 0) << ffo.output;
  const std::string ffoReport = ReadTextFile(dir.File("t.out"));
  EXPECT_FALSE(HoldsNonFinite(ffoReport)) << ffoReport;
  const std::string unobserved = LineOf(ffoReport, "  0   1   1 ", "Unobserved or partially observed");
  ASSERT_FALSE(unobserved.empty()) << ffoReport;
  EXPECT_NE(unobserved.find("          -          -"), std::string::npos) << unobserved;

  // No cycle run (max_cycles 0): at the flat start every dS/dF is 0, and so is their mean in each shell.
  WriteTextFile(dir.File("m.mem"),
                "#\nValues\n5 5 5 90 90 90\nP 1\n1 1 8 8 8\n10 0\n2\n1 0 0 2 0 0.1\n0 1 0 2 0 0.1\n0\n0\n");
  WriteTextFile(dir.File("m.oska"), "data m.mem\nalgorithm 0\nmax_cycles 0\n");
  const auto mem = RunOska(dir.File("m.oska"), dir.path());
  ASSERT_EQ(mem.exitStatus, 0) << mem.output;
  const std::string memReport = ReadTextFile(dir.File("m.out"));
  EXPECT_FALSE(HoldsNonFinite(memReport)) << memReport;
  EXPECT_NE(memReport.find("Y4 = ln<wt^2>"), std::string::npos);
}
