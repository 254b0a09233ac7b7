#include "CellArrays.h"

#include <algorithm>

#include "analysis/DensityAnalysis.h"
#include "analysis/ModelSites.h"
#include "dataset/MEMData.h"
#include "engine/EngineState.h"
#include "engine/GridSymmetry.h"
#include "output/CellDensity.h"
#include "run/ProgramDirectory.h"
#include "settings/MapModelKeywords.h"

namespace {

// The grid maxima and the ascent need distinct neighbours on every side.
constexpr int kSmallestDivisions = 4;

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

DensityGrid GridOf(CellDensity&& map) {
  DensityGrid grid;
  for (int k = 0; k < 3; ++k) grid.n[k] = map.grid[k];
  double cell[6];
  for (int k = 0; k < 6; ++k) cell[k] = map.cell[k];
  MakeCellGeometry(cell, grid.geometry);
  grid.operations = BuildIntegerOperations(map.operators, map.grid);
  grid.values = std::move(map.values);
  return grid;
}

AnalysisOptions OptionsOf(const AnalysisSettings& settings) {
  AnalysisOptions options;
  options.threshold = settings.threshold;
  options.thresholdRelative = settings.thresholdRelative;
  options.bondMax = settings.bondMax;
  options.lines = settings.lines;
  options.sections = settings.sections;
  return options;
}

bool LoadModel(const std::string& path, AnalysisSummary& summary, std::string& problem) {
  if (path.empty()) return true;
  std::string note;
  if (!LoadModelSites(path, ProgramDirectory(), summary.options.atoms, problem, note)) {
    problem = "The structure model " + path + " cannot be used: " + problem + "\n";
    return false;
  }
  if (!note.empty()) summary.notes.push_back(note);
  summary.modelPath = path;
  return true;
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
  const AnalysisSettings& settings = data.settings_.analysis_;
  AnalysisSummary summary;
  summary.source = data.settings_.pgridPath_;
  summary.title = data.title_;
  summary.options = OptionsOf(settings);
  const bool neutron = engine.in_.f000Minus != 0.0 || data.settings_.priorModelBeam_ == kModelBeamNeutron;
  summary.unit = neutron ? "fm/A^3" : "e/A^3";
  summary.contentUnit = neutron ? "fm" : "electrons";
  summary.options.charges = !neutron;
  const std::string& model = settings.modelPath.empty() ? data.settings_.priorModelPath_ : settings.modelPath;
  if (!LoadModel(model, summary, problem)) return false;
  if (std::min({data.gridSize_[0], data.gridSize_[1], data.gridSize_[2]}) < kSmallestDivisions) {
    problem = "The density cannot be analysed: its grid has fewer than 4 points along an axis.\n";
    return false;
  }
  DensityGrid positive, negative;
  std::vector<ChannelInput> channels;
  if (HasChannel(engine, DensityChannel::kPositive)) {
    positive = GridOf(ExpandToCell(data, engine, DensityChannel::kPositive));
    channels.push_back({"positive", "", "density", &positive, 1.0});
  }
  if (HasChannel(engine, DensityChannel::kNegative)) {
    negative = GridOf(ExpandToCell(data, engine, DensityChannel::kNegative));
    channels.push_back({"negative", "negative_", "negative", &negative, -1.0});
  }
  if (channels.empty()) return true;
  summary.grid = channels.front().grid;
  if (writeFiles) {
    if (!AnalyseChannels(channels, data.settings_.pgridPath_, summary)) {
      problem = "The density analysis files could not be written.\n";
      return false;
    }
  } else {
    for (const ChannelInput& input : channels) {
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
