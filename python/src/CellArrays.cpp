#include "CellArrays.h"

#include "analysis/DensityAnalysis.h"
#include "dataset/MEMData.h"
#include "engine/EngineState.h"
#include "output/CellDensity.h"

void CellDensities(const MEMData& data, const MEMEngineState& engine, std::vector<double>& positive,
                   std::vector<double>& negative) {
  ExpandToCellValues(data, engine, DensityChannel::kPositive, positive);
  negative.clear();
  if (HasChannel(engine, DensityChannel::kNegative))
    ExpandToCellValues(data, engine, DensityChannel::kNegative, negative);
}

bool AnalyseDensities(const MEMData& data, const MEMEngineState& engine, bool writeFiles, RunOutcome& out,
                      std::string& problem) {
  RunDensity run;
  if (!PrepareRunDensity(data, engine, run, problem)) return false;
  AnalysisSummary& summary = run.summary;
  if (writeFiles) {
    if (!AnalyseChannels(run.channels, data.settings_.pgridPath_, summary)) {
      problem = "The density analysis files could not be written.\n";
      return false;
    }
  } else {
    for (const ChannelInput& input : run.channels) {
      summary.channelNames.push_back(input.name);
      summary.channels.push_back(AnalyseChannel(*input.grid, input.sign, summary.options));
    }
  }
  out.channelNames = summary.channelNames;
  out.analysis = std::move(summary.channels);
  out.analysisNotes = summary.notes;
  out.densityUnit = summary.unit;
  return true;
}
