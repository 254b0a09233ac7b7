// The final densities of a run over the whole cell, and their analysis.
#pragma once

#include <string>
#include <vector>

#include "ModuleRun.h"

class MEMData;
class MEMEngineState;

// Content per cubic angstrom in double precision, x fastest; `negative`
// stays empty when the run has no negative channel.
void CellDensities(const MEMData& data, const MEMEngineState& engine, std::vector<double>& positive,
                   std::vector<double>& negative);

// The density analysis of the keywords analysis_* into out.analysis, with
// the members of keyword uncertainty when asked for (the engine ends holding
// the solution again), and its files when `writeFiles`; false with the
// reason in `problem`.
bool AnalyseDensities(MEMData& data, MEMEngineState& engine, bool writeFiles, RunOutcome& out,
                      std::string& problem);
