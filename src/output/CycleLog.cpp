/*
 * Writes the per-cycle CSV through a WholeFile: the header line, then one row per record with the
 * cycle, six values and the seconds. The result is 0 only when both Open and Commit succeed,
 * otherwise 1.
 */
#include "output/CycleLog.h"

#include <cmath>
#include <cstdio>

#include "output/OutputPaths.h"
#include "output/WholeFile.h"

namespace {

constexpr char kHeader[] = "cycle,CONSTR,lambda,RF,wRF,entropy,dQdR,seconds\n";

// A field: the number, or nothing when it was not computed.
void Field(std::FILE* out, double value) {
  if (!std::isnan(value)) std::fprintf(out, "%.9g", value);
}

}  // namespace

std::string CycleLogPath(const std::string& pgridPath) { return PathStem(pgridPath) + "_cycles.csv"; }

int WriteCycleLog(const std::string& path, const std::vector<CycleRecord>& records) {
  WholeFile file(path);
  if (!file.Open()) return 1;
  std::FILE* out = file.Stream();
  std::fputs(kHeader, out);
  for (const CycleRecord& r : records) {
    std::fprintf(out, "%d", r.cycle);
    // Each of the six values follows its own comma, so a NaN value leaves an empty field. A record
    // with only CONSTR 0.5 at cycle 7 and 1.25 seconds gives "7,0.5,,,,,,1.250".
    for (double value : {r.constr, r.lambda, r.rf, r.wrf, r.entropy, r.dQdR}) {
      std::fputc(',', out);
      Field(out, value);
    }
    std::fprintf(out, ",%.3f\n", r.seconds);
  }
  return file.Commit() ? 0 : 1;
}
