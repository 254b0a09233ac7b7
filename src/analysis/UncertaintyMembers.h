// Uncertainties from the data (keyword uncertainty N): after the MEM
// solution, N further analyses, each on observations drawn from their
// stated uncertainties and starting from the solution. The spread of their
// densities is written as NAME_sigma.pgrid (and the chosen maps), the
// spread of their analyses as the sigma columns of the tables.
#pragma once

#include <string>
#include <vector>

class MEMData;
class MEMEngineState;
struct RunDensity;
struct AnalysisSummary;

struct UncertaintyOutcome {
  int members = 0;
  int unconverged = 0;  // members whose fit did not reach its target
  double seconds = 0.0;
  unsigned long long seed = 0;
  int fileFailures = 0;        // sigma files that could not be written
  long forwardTransforms = 0;  // by the members' fits and evaluations
  // Per analysed channel, the densities' standard deviation over the cell
  // (per cubic angstrom, x fastest; the negative channel's negative).
  std::vector<std::vector<double>> sigmas;
};

// The sigma density file of a run: NAME.pgrid -> NAME_sigma.pgrid.
std::string SigmaDensityPath(const std::string& pgridPath);

// Runs the members of data.settings_.analysis_ on the engine (which ends
// holding the solution again) and fills the sigma fields of the channels of
// `run.summary`, which must have been analysed. The sigma files are written
// beside the run's .pgrid when `writeFiles`.
UncertaintyOutcome EstimateUncertainties(MEMData& data, MEMEngineState& engine, RunDensity& run, bool writeFiles);

// What the analysis report says of the estimate, and the console line.
// `sigmaWritten`: the sigma density file was written beside `pgridPath`.
void NoteUncertainties(const UncertaintyOutcome& outcome, int requested, const std::string& pgridPath,
                       bool sigmaWritten, AnalysisSummary& summary);
