// The density analysis as a whole: of a .pgrid file given on the command
// line, or of the final density at the end of a MEM run (keyword
// analysis). Writes NAME_analysis.txt and the CSV tables beside the density.
#pragma once

#include <string>
#include <vector>

#include "analysis/AnalysisReport.h"
#include "output/CellDensity.h"

class MEMData;
class MEMEngineState;

// The analysis files of a density NAME.pgrid: NAME_analysis.txt, and
// NAME_maxima.csv and the like (NAME_negative_maxima.csv for the negative
// channel).
std::string AnalysisReportPath(const std::string& densityPath);

// One channel to analyse.
struct ChannelInput {
  std::string name;         // "positive" or "negative"
  std::string filePrefix;   // "" or "negative_"
  std::string valueColumn;  // column of the profile tables
  DensityGrid* grid;
  double sign;
};

// Analyses the channels and writes every file; false (reported) when a
// file cannot be written. `summary` carries the source, units and options.
bool AnalyseChannels(const std::vector<ChannelInput>& channels, const std::string& densityPath,
                     AnalysisSummary& summary);
// Its two halves: the analyses into summary.channels, then the files.
void AnalyseChannelInputs(const std::vector<ChannelInput>& channels, AnalysisSummary& summary);
bool WriteAnalysisFiles(const std::vector<ChannelInput>& channels, const std::string& densityPath,
                        AnalysisSummary& summary);

// `oska NAME.pgrid [MODEL.cif]`: true when every file was written; false
// after a reported failure (unusable file or model, grid too small).
bool AnalyseDensityFile(const std::string& path, const std::string& modelPath);

// The final density of a run, ready to analyse: the summary (source, title,
// units, options, the model's sites) and the channels expanded to the whole
// cell. The channels point into the grids, so it stays where it was made.
struct RunDensity {
  RunDensity() = default;
  RunDensity(const RunDensity&) = delete;
  RunDensity& operator=(const RunDensity&) = delete;

  AnalysisSummary summary;
  DensityGrid positive, negative;
  std::vector<ChannelInput> channels;
};

// Settings analysis_*; the model from analysis_model, else prior_model.
// False with the message in `problem` (model unusable, grid too small).
bool PrepareRunDensity(const MEMData& data, const MEMEngineState& engine, RunDensity& run, std::string& problem);

// One channel of a run's density over the whole cell, as a grid to analyse.
DensityGrid RunChannelGrid(const MEMData& data, const MEMEngineState& engine, DensityChannel channel);

struct UncertaintyOutcome;
// The noise level of each channel (from the members' sigma map when they
// ran, else from the fit's residuals) applied to its analysis.
void ApplyRunNoiseLevels(const MEMEngineState& engine, const UncertaintyOutcome& members, AnalysisSummary& summary);

// The final density of a run analysed, with the members of keyword
// uncertainty when asked for (the engine ends holding the solution again),
// and its files written; false after a reported failure.
bool AnalyseRunDensity(MEMData& data, MEMEngineState& engine);
