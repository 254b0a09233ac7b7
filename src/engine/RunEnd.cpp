// Why an iteration ended, in the words the report and the console give.
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/ConvergenceVerdict.h"
#include "engine/EngineState.h"
#include "run/StopSignals.h"

namespace {

// The trend of CONSTR is read over this many of the last cycles.
constexpr int kTrendCycles = 100;

// Formats up to four doubles into a 400-character buffer; integer values are passed as doubles, so
// their formats use %.0f.
std::string Format(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0) {
  char text[400];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

}  // namespace

std::string MEMEngineState::DescribeRunEnd() const {
  const MEMSettings& s = *in_.settings;
  // The tests run in order of precedence and the first that holds gives the reason: convergence,
  // then unfittable data, then a stop request, then a stalled step, then the cycle limit.
  if (ConstraintsSatisfied(s, phaseAlgorithm_, constr_)) return Format("converged: CONSTR %.6g", constr_);
  if (unfittableScale_ > 0.0)
    return Format("the data cannot be fitted at their uncertainties; with scale_sigma %.4g they would be",
                  unfittableScale_);
  if (progress_.StopAsked() || StopRequested()) return Format("stopped on request at CONSTR %.6g", constr_);
  if (iterationStopped_)
    return Format(
        "no further progress: no step lowered the objective any more, at CONSTR %.6g (the message "
        "above says why)",
        constr_);
  const std::vector<CycleRecord>& records = progress_.Records();
  if (cycle_ >= s.maxCycles_ && !records.empty()) {
    const size_t last = records.size() - 1;
    // The trend spans up to kTrendCycles records back; with 40 records, first = 0 and last = 39,
    // so 39 cycles are reported.
    const size_t first = last >= static_cast<size_t>(kTrendCycles) ? last - kTrendCycles : 0;
    return Format(
        "the cycle limit (max_cycles %.0f) ended the run; CONSTR went from %.6g to %.6g over its last "
        "%.0f cycles. A larger max_cycles, or a restart from the density file (restart 1), continues it",
        s.maxCycles_, records[first].constr, records[last].constr, static_cast<double>(last - first));
  }
  // This is also reached at the cycle limit when no record was kept, so the algorithm setting is
  // reported instead of a trend.
  if (records.empty()) return Format("no iteration ran (algorithm %.0f); CONSTR %.6g", s.algorithm_, constr_);
  return Format("the iteration ended without meeting its stop test, at CONSTR %.6g", constr_);
}
