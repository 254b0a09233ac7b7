/*
 * Fills whole-cell density arrays per channel, and runs the density analysis in a fixed order:
 * PrepareRunDensity builds `run`, its channel inputs are analysed, the uncertainty members are
 * estimated and noted, noise levels are applied to the engine, files are written if asked, and
 * only then are sigmas and the summary copied into `out`.
 */
#include "CellArrays.h"

#include "analysis/DensityAnalysis.h"
#include "analysis/UncertaintyMembers.h"
#include "dataset/MEMData.h"
#include "engine/EngineState.h"
#include "output/CellDensity.h"

void CellDensities(const MEMData& data, const MEMEngineState& engine, std::vector<double>& positive,
                   std::vector<double>& negative) {
  ExpandToCellValues(data, engine, DensityChannel::kPositive, positive);
  // Cleared first, so a run without a negative channel hands back an empty array.
  negative.clear();
  if (HasChannel(engine, DensityChannel::kNegative))
    ExpandToCellValues(data, engine, DensityChannel::kNegative, negative);
}

bool AnalyseDensities(MEMData& data, MEMEngineState& engine, bool writeFiles, RunOutcome& out,
                      std::string& problem) {
  RunDensity run;
  if (!PrepareRunDensity(data, engine, run, problem)) return false;
  AnalysisSummary& summary = run.summary;
  AnalyseChannelInputs(run.channels, summary);
  const UncertaintyOutcome members = EstimateUncertainties(data, engine, run, writeFiles);
  NoteUncertainties(members, data.settings_.analysis_.uncertaintyMembers, data.settings_.pgridPath_,
                    writeFiles && members.fileFailures == 0, summary);
  ApplyRunNoiseLevels(engine, members, summary);
  // A member file that failed also fails the call, even when the analysis files themselves were
  // written.
  if (writeFiles &&
      (!WriteAnalysisFiles(run.channels, data.settings_.pgridPath_, summary) || members.fileFailures > 0)) {
    problem = "The density analysis files could not be written.\n";
    return false;
  }
  // A channel with negative sign fills sigmaNegative; the loop stops at whichever list is shorter.
  for (size_t c = 0; c < run.channels.size() && c < members.sigmas.size(); ++c)
    (run.channels[c].sign < 0.0 ? out.sigmaNegative : out.sigma) = members.sigmas[c];
  out.members = summary.members;
  out.channelNames = summary.channelNames;
  // Moved, not copied: `summary` is not read again.
  out.analysis = std::move(summary.channels);
  out.analysisNotes = summary.notes;
  out.densityUnit = summary.unit;
  return true;
}
