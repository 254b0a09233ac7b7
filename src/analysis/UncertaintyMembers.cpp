/*
 * Estimates uncertainties by repeated refits from the MEM solution. Each member draws new
 * observations, refits from the solution, adds its density to a DensitySpread, and analyses each
 * channel into a ChannelSpread. The members' spreads then fill the summary's sigma fields. The
 * sigmas are placed into the engine's blocks to be expanded and written. Finally the observations
 * and the solution are restored.
 */
#include "analysis/UncertaintyMembers.h"

#include <vector>

#include "analysis/AnalysisReport.h"
#include "analysis/DensityAnalysis.h"
#include "analysis/MemberSpread.h"
#include "dataset/MEMData.h"
#include "engine/DensitySpread.h"
#include "engine/EngineState.h"
#include "engine/ObservationDraw.h"
#include "engine/SolutionRestart.h"
#include "output/CellDensity.h"
#include "output/DensityFile.h"
#include "output/MapFiles.h"
#include "output/OutputPaths.h"
#include "run/ElapsedTime.h"
#include "run/Messages.h"
#include "run/StopSignals.h"

namespace {

// The solution's threshold as a density: a relative one would move with
// each member's highest maximum. No bond search: the spread reads the
// members' densities at the solution's critical points.
AnalysisOptions MemberOptions(const AnalysisOptions& options, const ChannelAnalysis& solution) {
  AnalysisOptions member = options;
  member.threshold = solution.threshold;
  member.thresholdRelative = false;
  member.searchBonds = false;
  return member;
}

DensityChannel ChannelOf(const ChannelInput& input) {
  // A zero or positive sign counts as the positive channel.
  return input.sign < 0.0 ? DensityChannel::kNegative : DensityChannel::kPositive;
}

// The blocks hold the sigmas: the density file and the maps of map_format
// under the sigma name. Returns the failures.
int WriteSigmaFiles(MEMData& data, MEMEngineState& engine) {
  const std::string path = SigmaDensityPath(data.settings_.pgridPath_);
  int failures = WriteDensityRecords(path, data, engine, DensitySource::kDensities);
  if (data.settings_.mapFormats_ != 0) {
    // The map writer takes its names from pgridPath, so the path is swapped to the sigma path for
    // the call and then put back.
    const std::string saved = data.settings_.pgridPath_;
    data.settings_.pgridPath_ = path;
    failures += WriteMapFiles(data, engine);
    data.settings_.pgridPath_ = saved;
  }
  return failures;
}

void AnalyseMember(const MEMData& data, const MEMEngineState& engine, const RunDensity& run,
                   std::vector<ChannelSpread>& spreads) {
  for (size_t c = 0; c < run.channels.size(); ++c) {
    const ChannelInput& input = run.channels[c];
    // spreads[c] belongs to run.channels[c] and run.summary.channels[c]; all three are indexed
    // alike.
    DensityGrid grid = RunChannelGrid(data, engine, ChannelOf(input));
    const AnalysisOptions options = MemberOptions(run.summary.options, run.summary.channels[c]);
    const ChannelAnalysis member = AnalyseChannel(grid, input.sign, options);
    spreads[c].AddMember(grid, member);
  }
}

}  // namespace

std::string SigmaDensityPath(const std::string& pgridPath) { return PathStem(pgridPath) + "_sigma.pgrid"; }

UncertaintyOutcome EstimateUncertainties(MEMData& data, MEMEngineState& engine, RunDensity& run, bool writeFiles) {
  const AnalysisSettings& settings = data.settings_.analysis_;
  UncertaintyOutcome outcome;
  outcome.seed = settings.uncertaintySeed;
  // With no members requested, only the seed is filled in; the engine and the summary are left
  // untouched.
  if (settings.uncertaintyMembers <= 0) return outcome;
  const double start = WallClockSeconds();
  // Built before any draw, so that Restore at the end can return the engine to the solution.
  SolutionRestart solution(engine);
  const ObservationDraw draw(engine.refl_);
  DensitySpread densities(engine);
  std::vector<ChannelSpread> spreads;
  spreads.reserve(run.channels.size());
  for (size_t c = 0; c < run.channels.size(); ++c)
    spreads.emplace_back(*run.channels[c].grid, run.summary.channels[c]);
  const bool centric = engine.in_.centricity == kCentrosymmetric;
  if (solution.ByDual())
    PrintMessage("Uncertainty members: dual Newton steps at the solution's lambda from its multipliers.\n");
  else
    PrintMessage("Uncertainty members: L-BFGS from the solution (%s).\n", solution.WhyNotDual().c_str());
  const long forward0 = engine.transform_.ForwardCount();
  // A stop signal ends the loop early; outcome.members counts only the members that were
  // completed.
  for (int member = 1; member <= settings.uncertaintyMembers && StopSignalNumber() == 0; ++member) {
    PrintMessage("Uncertainty member %d of %d: observations drawn from their uncertainties.\n", member,
                 settings.uncertaintyMembers);
    draw.Draw(settings.uncertaintySeed, member, centric, engine.refl_);
    // A member whose fit did not converge is still added to both spreads; it is only counted.
    if (!solution.IterateFromSolution()) ++outcome.unconverged;
    densities.AddMember(engine);
    AnalyseMember(data, engine, run, spreads);
    ++outcome.members;
  }
  outcome.forwardTransforms = engine.transform_.ForwardCount() - forward0;
  if (outcome.members > 0)
    PrintMessage("Uncertainty members: %.1f forward transforms each, %d not converged.\n",
                 static_cast<double>(outcome.forwardTransforms) / outcome.members, outcome.unconverged);
  // The observations are restored before the engine's blocks are overwritten with the sigmas.
  draw.Restore(engine.refl_);
  for (size_t c = 0; c < spreads.size(); ++c) spreads[c].ApplyTo(run.summary.channels[c]);
  // From here on the engine's blocks hold the sigmas, so the cell expansion and the sigma files
  // read them. Restore must come after both of these, or they would read the solution instead.
  densities.PutSigmasIntoBlocks(engine);
  for (const ChannelInput& input : run.channels) {
    outcome.sigmas.emplace_back();
    ExpandToCellValues(data, engine, ChannelOf(input), outcome.sigmas.back());
  }
  if (writeFiles) outcome.fileFailures = WriteSigmaFiles(data, engine);
  solution.Restore();
  outcome.seconds = WallClockSeconds() - start;
  return outcome;
}

void NoteUncertainties(const UncertaintyOutcome& outcome, int requested, const std::string& pgridPath,
                       bool sigmaWritten, AnalysisSummary& summary) {
  // Nothing is recorded or printed when no members were requested.
  if (requested <= 0) return;
  MemberSummary& m = summary.members;
  m.requested = requested;
  m.members = outcome.members;
  m.unconverged = outcome.unconverged;
  m.seconds = outcome.seconds;
  m.seed = outcome.seed;
  // If the sigma file was not written, sigmaFile stays empty and the console line ends without
  // naming a file.
  if (sigmaWritten) m.sigmaFile = SigmaDensityPath(pgridPath);
  PrintMessage("Uncertainty: %d of %d members in %.1f s (seed %llu)", m.members, requested, m.seconds, m.seed);
  if (m.sigmaFile.empty()) {
    PrintMessage(".\n");
  } else {
    PrintMessage("; the densities' standard deviation in %s\n", m.sigmaFile.c_str());
  }
}
