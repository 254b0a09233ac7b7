#include "CellArrays.h"

#include "analysis/DensityAnalysis.h"
#include "dataset/MEMData.h"
#include "engine/EngineState.h"
#include "engine/GridSymmetry.h"
#include "output/CellDensity.h"

namespace {

void ExpandChannel(const MEMData& data, const MEMEngineState& engine, DensityChannel channel,
                   std::vector<double>& values) {
  const int* n = data.gridSize_;
  values.assign(static_cast<size_t>(n[0]) * n[1] * n[2], 0.0);
  const std::vector<IntegerOperation> operations = BuildIntegerOperations(engine.in_.operators, n);
  const double volume = data.voxelVolume_;
  for (size_t t = 0; t < engine.threads_.size(); ++t) {
    const ThreadData* block = engine.threads_[t];
    const double* rho = channel == DensityChannel::kPositive ? block->rhoPlus_.p_ : block->rhoMinus_.p_;
    for (int i = 0; i < block->voxelCount_; ++i) {
      const int* xyz = &block->coords_[3 * static_cast<size_t>(i)];
      for (const IntegerOperation& op : operations) {
        int image[3];
        MapVoxel(op, n, xyz[0], xyz[1], xyz[2], image);
        values[static_cast<size_t>(image[0]) +
               static_cast<size_t>(n[0]) * (image[1] + static_cast<size_t>(n[1]) * image[2])] = rho[i] / volume;
      }
    }
  }
}

}  // namespace

void CellDensities(const MEMData& data, const MEMEngineState& engine, std::vector<double>& positive,
                   std::vector<double>& negative) {
  ExpandChannel(data, engine, DensityChannel::kPositive, positive);
  negative.clear();
  if (HasChannel(engine, DensityChannel::kNegative))
    ExpandChannel(data, engine, DensityChannel::kNegative, negative);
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
