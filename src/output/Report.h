// The analysis report (.out): data and settings, the course and the result
// of the analysis, timings, statistics, the distribution table, the
// weighting parameters and the list of structure factors.
#pragma once

#include <string>

class MEMData;
class MEMEngineState;

// Writes, unless epsOutput_ is 1, the epsilon(Gauss) file and then
// outPath_. 0 when everything asked for was written, otherwise the number
// of the two files that could not be written (each stays as it was).
int WriteReport(const MEMData& data, const MEMEngineState& engine);

// "Mon D YYYY" from a build date given as "YYYY-MM-DD"; any other text is
// returned as it is.
std::string ReportBuildDate(const char* buildDate);
