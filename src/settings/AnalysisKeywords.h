// Condition-file keywords of the density analysis: analysis,
// analysis_model, analysis_threshold, analysis_bond_max, analysis_line,
// analysis_section, and uncertainty, uncertainty_seed (members drawn from the
// data's uncertainties after the run). Each takes the text after the keyword; an argument that
// cannot be used is reported and changes nothing.
#pragma once

#include <string>

#include "settings/AnalysisSettings.h"

// Whether `keyword` (lower case) is one of the analysis keywords.
bool IsAnalysisKeyword(const std::string& keyword);

// Applies one analysis keyword; `conditionPath` anchors a relative model path.
void ReadAnalysisKeyword(const std::string& keyword, const char* text, const std::string& conditionPath,
                         AnalysisSettings& settings);
