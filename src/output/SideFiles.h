// The small result files beside the report: the feedback file of calculated
// structure factors (.fba), the epsilon(Gauss) histogram of normalised
// residuals (_eps.raw) and the Superflip input file of an intensity
// analysis (.input). Each returns 0 when written and 1 (after "Failed to
// write %s") when the file cannot be created or written.
#pragma once

#include <string>
#include <utility>
#include <vector>

class MEMData;
class MEMEngineState;
struct ReflectionSet;

// feedbackMode 0: the isolated reflections; 1: also the group members and
// the unobserved reflections. Forbidden reflections are never written.
int WriteFeedbackFile(const std::string& path, const ReflectionSet& reflections, int feedbackMode);

// One "%.1f, %d" line per (bin, count) pair; an empty histogram gives an
// empty file.
int WriteEpsilonFile(const std::string& path, const std::vector<std::pair<int, int>>& histogram);

// Written next to the data set file, named after it with ".input".
int WriteSuperflipInput(const MEMData& data, const MEMEngineState& engine);
