// The cycle log NAME_cycles.csv: the course of the analysis, one row per
// cycle, written with the other result files (every checkpoint and at the
// end) so that it always ends at the cycle the files hold.
#pragma once

#include <string>
#include <vector>

#include "engine/CycleProgress.h"

// NAME_cycles.csv beside NAME.pgrid.
std::string CycleLogPath(const std::string& pgridPath);

// The header line, then one line per record: cycle, CONSTR, lambda, RF,
// wRF, entropy, <dQ/dR> and elapsed seconds, comma-separated, numbers as
// "%.9g"; a value the algorithm does not compute is an empty field. 0 when
// written, 1 (reported) when the file could not be written.
int WriteCycleLog(const std::string& path, const std::vector<CycleRecord>& records);
