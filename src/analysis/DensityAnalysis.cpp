/*
 * Runs the density analysis for two sources: a density grid file read from disk, and the final
 * density of a MEM run. Each entry point fills an AnalysisSummary (source, title, units, options,
 * model sites) and a list of ChannelInput entries that point at grids. AnalyseChannelInputs then
 * appends one ChannelAnalysis per input to summary.channels, in input order, and
 * WriteAnalysisFiles writes the per-channel CSV tables, the line and section profiles and the
 * report. The writers pair channels[c] with summary.channels[c] by index, so both lists must come
 * from the same call sequence on an empty summary. For a run, noise levels from the uncertainty
 * members or the residuals are applied after the analysis and before any file is written.
 */
#include "analysis/DensityAnalysis.h"

#include <algorithm>

#include "analysis/AnalysisTables.h"
#include "analysis/ChargeBalance.h"
#include "analysis/DensityGridReader.h"
#include "analysis/DensityProfiles.h"
#include "analysis/GridError.h"
#include "analysis/ModelSites.h"
#include "analysis/NoiseLevel.h"
#include "analysis/UncertaintyMembers.h"
#include "dataset/MEMData.h"
#include "engine/EngineState.h"
#include "output/CellDensity.h"
#include "output/OutputPaths.h"
#include "output/WholeFile.h"
#include "run/Messages.h"
#include "run/ProgramDirectory.h"
#include "settings/MapModelKeywords.h"

namespace {

// The unit of a neutron density's contents.
constexpr const char* kNeutronContent = "fm";

// The grid maxima and the ascent need distinct neighbours on every side.
constexpr int kSmallestDivisions = 4;
// Used only to print the memory estimate in decimal gigabytes.
constexpr double kGigabyte = 1e9;
// The analysis's cost per voxel and channel at its worst, a noise-like
// density with a maximum every few voxels (128^3 of noise: 8-11 s on one
// busy core); a smooth density takes a tenth of it.
constexpr double kWorstSecondsPerVoxel = 5e-6;

// The smallest of the three divisions decides: a 64 x 64 x 3 grid is refused because 3 < 4.
bool GridIsLargeEnough(const DensityGrid& grid) {
  return std::min({grid.n[0], grid.n[1], grid.n[2]}) >= kSmallestDivisions;
}

// True when at least one voxel is nonzero; an empty or all-zero grid gives false, and such a
// channel is left out of the analysis.
bool HasValues(const DensityGrid& grid) {
  return std::any_of(grid.values.begin(), grid.values.end(), [](float v) { return v != 0.0f; });
}

// Also true for an empty or all-zero grid, so callers pair it with HasValues to require at least
// one negative value.
bool HasNoPositiveValue(const DensityGrid& grid) {
  return std::none_of(grid.values.begin(), grid.values.end(), [](float v) { return v > 0.0f; });
}

// Keeps what follows the last '/', so "out/x_maxima.csv" gives "x_maxima.csv"; a path without '/'
// is returned whole.
std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes one table; a failure is counted (the writer reports it).
template <typename Writer>
void WriteTable(const std::string& path, Writer writer, AnalysisSummary& summary, int& failures) {
  // Only tables that were written are listed in summary.files, whose count appears in the final
  // message.
  if (writer(path)) {
    summary.files.push_back(FileName(path));
  } else {
    ++failures;
  }
}

// Neutron units are chosen exactly when the summary's content unit is the neutron one set by the
// entry points.
TableUnits UnitsOf(const AnalysisSummary& summary) { return TableUnitsFor(summary.contentUnit == kNeutronContent); }

// A value column per channel, then a sigma column per channel that has
// members.
std::vector<std::string> ProfileColumns(const std::vector<ChannelInput>& channels, const AnalysisSummary& summary) {
  // The header order must match ProfileValues: every value column first, then sigma columns only
  // for channels with members. For two channels where only the positive one has members, this
  // gives density, negative, density_sigma, each with the density unit.
  const TableUnits units = UnitsOf(summary);
  const std::string& unit = units.density;
  std::vector<std::string> columns;
  columns.reserve(2 * channels.size());
  for (const ChannelInput& c : channels) columns.push_back(WithUnit(c.valueColumn, unit));
  // Bounded by both sizes, so a summary with fewer analyses than inputs is not indexed past its
  // end.
  for (size_t c = 0; c < channels.size() && c < summary.channels.size(); ++c)
    if (summary.channels[c].members > 0) columns.push_back(WithUnit(channels[c].valueColumn + "_sigma", unit));
  return columns;
}

using Profiles = std::vector<std::vector<double>> ChannelAnalysis::*;

// The pointers to members select either the line or the section vectors. Entry k of each channel
// is taken, in the same value-then-sigma order as ProfileColumns. The pointers refer into
// summary.channels, which the table writing does not change.
std::vector<const std::vector<double>*> ProfileValues(const AnalysisSummary& summary, Profiles values,
                                                      Profiles sigmas, size_t k) {
  std::vector<const std::vector<double>*> columns;
  for (const ChannelAnalysis& a : summary.channels) columns.push_back(&(a.*values)[k]);
  for (const ChannelAnalysis& a : summary.channels)
    if (a.members > 0) columns.push_back(&(a.*sigmas)[k]);
  return columns;
}

void WriteProfiles(const std::vector<ChannelInput>& channels, const std::string& stem, AnalysisSummary& summary,
                   int& failures) {
  // With no channel there is neither a geometry nor any values, so no profile is written.
  // Otherwise the cell of the first channel serves every channel.
  if (channels.empty()) return;
  const CellGeometry& geometry = channels.front().grid->geometry;
  const std::vector<std::string> columns = ProfileColumns(channels, summary);
  const AnalysisOptions& options = summary.options;
  // One table per requested line, numbered from 1: stem_line_1.csv, stem_line_2.csv and so on.
  for (size_t k = 0; k < options.lines.size(); ++k) {
    const std::vector<ProfilePoint> points = LinePoints(geometry, options.lines[k]);
    const std::vector<const std::vector<double>*> values =
        ProfileValues(summary, &ChannelAnalysis::lineValues, &ChannelAnalysis::lineSigmas, k);
    WriteTable(
        stem + "_line_" + std::to_string(k + 1) + ".csv",
        [&](const std::string& p) { return WriteLineTable(p, points, columns, values); }, summary, failures);
  }
  for (size_t k = 0; k < options.sections.size(); ++k) {
    std::vector<ProfilePoint> points;
    int counts[2];
    std::string problem;
    // A section that SectionPoints refuses is noted in the report and printed, and the loop goes
    // on. It is not counted among the failures, so it does not change the return value.
    if (!SectionPoints(geometry, options.sections[k], points, counts, problem)) {
      summary.notes.push_back("section " + std::to_string(k + 1) + " was not written: " + problem + ".");
      PrintError("analysis_section %zu was not written: %s.\n", k + 1, problem.c_str());
      continue;
    }
    const std::vector<const std::vector<double>*> values =
        ProfileValues(summary, &ChannelAnalysis::sectionValues, &ChannelAnalysis::sectionSigmas, k);
    WriteTable(
        stem + "_section_" + std::to_string(k + 1) + ".csv",
        [&](const std::string& p) { return WriteSectionTable(p, points, counts, columns, values); }, summary,
        failures);
  }
}

// Copies only what the settings give. The caller sets charges, and LoadModel fills atoms.
AnalysisOptions OptionsOf(const AnalysisSettings& settings) {
  AnalysisOptions options;
  options.threshold = settings.threshold;
  options.thresholdRelative = settings.thresholdRelative;
  options.bondMax = settings.bondMax;
  options.lines = settings.lines;
  options.sections = settings.sections;
  return options;
}

// Reads the model into the options; false with the message in `problem`.
bool LoadModel(const std::string& path, const double densityCell[6], AnalysisSummary& summary,
               std::string& problem) {
  // An empty path means no model, which counts as success and leaves options.atoms untouched. On
  // success the model path and any note from the loader go into the summary.
  if (path.empty()) return true;
  std::string reason, note;
  if (!LoadModelSites(path, ProgramDirectory(), densityCell, summary.options.atoms, reason, note)) {
    problem = "The structure model " + path + " cannot be used: " + reason + "\n";
    return false;
  }
  if (!note.empty()) summary.notes.push_back(note);
  summary.modelPath = path;
  return true;
}

// Consumes the expanded map: its values are moved into the grid, and the cell is copied into a
// local array for MakeCellGeometry. The map's operators become operations on integer grid
// coordinates.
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

}  // namespace

std::string AnalysisReportPath(const std::string& densityPath) { return PathStem(densityPath) + "_analysis.txt"; }

// Appends to channelNames and channels, so the result indices line up with `channels` only when
// the summary starts with none. Grid errors are estimated on each analysis right after it is made.
// The unassigned-charge warning is checked only when charges are on, which the entry points allow
// only for electron densities.
void AnalyseChannelInputs(const std::vector<ChannelInput>& channels, AnalysisSummary& summary) {
  for (const ChannelInput& input : channels) {
    summary.channelNames.push_back(input.name);
    summary.channels.push_back(AnalyseChannel(*input.grid, input.sign, summary.options));
    EstimateGridErrors(*input.grid, summary.channels.back());
    if (summary.channels.back().maxima.empty())
      summary.notes.push_back("no maximum of the " + input.name + " channel reaches the threshold.");
    if (summary.options.charges) {
      const std::string warning = UnassignedWarning(summary.channels.back(), summary.options, summary.contentUnit);
      if (!warning.empty()) PrintError("Warning: %s\n", warning.c_str());
    }
  }
}

bool WriteAnalysisFiles(const std::vector<ChannelInput>& channels, const std::string& densityPath,
                        AnalysisSummary& summary) {
  const std::string stem = PathStem(densityPath);
  const TableUnits units = UnitsOf(summary);
  // The report and its tables replace an earlier analysis together or not
  // at all.
  WholeFileSet files;
  int failures = 0;
  // Three tables per channel, named with the channel's prefix: for the stem "x", the positive
  // channel writes x_maxima.csv and the negative one x_negative_maxima.csv.
  for (size_t c = 0; c < channels.size() && c < summary.channels.size(); ++c) {
    const ChannelAnalysis& result = summary.channels[c];
    const std::string prefix = stem + "_" + channels[c].filePrefix;
    WriteTable(
        prefix + "maxima.csv", [&](const std::string& p) { return WriteMaximaTable(p, result, units); }, summary,
        failures);
    WriteTable(
        prefix + "basins.csv", [&](const std::string& p) { return WriteBasinsTable(p, result, units); }, summary,
        failures);
    WriteTable(
        prefix + "bcp.csv", [&](const std::string& p) { return WriteBondTable(p, result, units); }, summary,
        failures);
  }
  WriteProfiles(channels, stem, summary, failures);
  // The report is written after every table so that it can list summary.files.
  const std::string report = AnalysisReportPath(densityPath);
  WriteAnalysisReport(report, summary);
  // A nonzero count from Replace ends the call with false and without the success message.
  if (files.Replace() > 0) return false;
  PrintMessage("Density analysis written to %s", report.c_str());
  // Finishes the line begun above, either with " with N tables." or with a bare newline when no
  // table was written.
  PrintMessage(summary.files.empty() ? "\n" : " with %zu tables.\n", summary.files.size());
  // True only when every table writer succeeded. The report's own result is not checked here.
  return failures == 0;
}

bool AnalyseChannels(const std::vector<ChannelInput>& channels, const std::string& densityPath,
                     AnalysisSummary& summary) {
  AnalyseChannelInputs(channels, summary);
  return WriteAnalysisFiles(channels, densityPath, summary);
}

bool AnalyseDensityFile(const std::string& path, const std::string& modelPath) {
  DensityGridFile file;
  std::string problem;
  if (!ReadDensityGridFile(path, file, problem)) {
    PrintError("The density file cannot be analysed: %s:\n%s\n", problem.c_str(), path.c_str());
    return false;
  }
  if (!GridIsLargeEnough(file.first)) {
    PrintError("The density file cannot be analysed: its grid has fewer than %d points along an axis:\n%s\n",
               kSmallestDivisions, path.c_str());
    return false;
  }
  const DensityGrid& grid = file.first;
  // For 128^3 = 2,097,152 voxels in one channel, the time bound is 2,097,152 x 1 x 5e-6, about
  // 10.5 s.
  const double voxels = static_cast<double>(grid.Count());
  PrintMessage(
      "Analysing the %d x %d x %d grid of %s (about %.3g GB of memory, at most about %.2g s on one core).\n",
      grid.n[0], grid.n[1], grid.n[2], path.c_str(),
      voxels * DensityAnalysisBytesPerVoxel(file.valuesPerVoxel) / kGigabyte,
      voxels * file.valuesPerVoxel * kWorstSecondsPerVoxel);
  AnalysisSummary summary;
  summary.source = path;
  summary.title = file.title;
  // Points into the local `file`, so the summary is only used within this call.
  summary.grid = &file.first;
  // A neutron run whose scatterers all have negative lengths writes its
  // negative channel alone: such a file is analysed by its magnitude.
  const bool negativeOnly = file.valuesPerVoxel == 1 && HasNoPositiveValue(file.first) && HasValues(file.first);
  const bool neutron = file.valuesPerVoxel == 2 || negativeOnly;
  summary.unit = neutron ? "fm/A^3" : "e/A^3";
  summary.contentUnit = neutron ? kNeutronContent : "electrons";
  if (negativeOnly) {
    summary.notes.push_back(
        "the file holds one channel without a positive value: it is taken as the negative channel of a neutron "
        "density and analysed by its magnitude.");
    PrintMessage("The density file holds only negative values: analysed as a negative (neutron) channel.\n");
  } else if (!neutron) {
    summary.notes.push_back("a one-channel file is taken as electrons (fm for a neutron density).");
  }
  if (!LoadModel(modelPath, file.first.geometry.cell, summary, problem)) {
    PrintError("%s", problem.c_str());
    return false;
  }
  // Charges are only analysed for electron densities.
  summary.options.charges = !neutron;
  std::vector<ChannelInput> channels;
  // The negative-only grid is analysed with sign -1, and an all-zero single channel adds nothing.
  // With no channel, AnalyseChannels writes only the report.
  if (negativeOnly) {
    channels.push_back({"negative", "negative_", "negative", &file.first, -1.0});
  } else if (HasValues(file.first)) {
    channels.push_back({"positive", "", "density", &file.first, 1.0});
  }
  // The second grid of a two-channel file is analysed only when it has a nonzero value.
  if (file.valuesPerVoxel == 2 && HasValues(file.second))
    channels.push_back({"negative", "negative_", "negative", &file.second, -1.0});
  return AnalyseChannels(channels, path, summary);
}

DensityGrid RunChannelGrid(const MEMData& data, const MEMEngineState& engine, DensityChannel channel) {
  return GridOf(ExpandToCell(data, engine, channel));
}

bool PrepareRunDensity(const MEMData& data, const MEMEngineState& engine, RunDensity& run, std::string& problem) {
  const AnalysisSettings& settings = data.settings_.analysis_;
  AnalysisSummary& summary = run.summary;
  summary.source = data.settings_.pgridPath_;
  summary.title = data.title_;
  summary.options = OptionsOf(settings);
  // A neutron density is recognised by a nonzero negative F000 in the engine or by a neutron beam
  // for the prior model.
  const bool neutron = engine.in_.f000Minus != 0.0 || data.settings_.priorModelBeam_ == kModelBeamNeutron;
  summary.unit = neutron ? "fm/A^3" : "e/A^3";
  summary.contentUnit = neutron ? kNeutronContent : "electrons";
  summary.options.charges = !neutron;
  // analysis_model takes priority, and prior_model is the fallback.
  const std::string& model = settings.modelPath.empty() ? data.settings_.priorModelPath_ : settings.modelPath;
  double cell[6];
  for (int k = 0; k < 6; ++k) cell[k] = data.cell_.cell_[k];
  if (!LoadModel(model, cell, summary, problem)) return false;
  // Checked before the expansion: a grid too small costs nothing to refuse.
  const bool largeEnough =
      std::min({data.gridSize_[0], data.gridSize_[1], data.gridSize_[2]}) >= kSmallestDivisions;
  // The positive channel is pushed first, so the front of the list is the positive channel when it
  // exists. The channel entries point into run.positive and run.negative, which is why RunDensity
  // cannot be copied.
  if (largeEnough && HasChannel(engine, DensityChannel::kPositive)) {
    run.positive = RunChannelGrid(data, engine, DensityChannel::kPositive);
    run.channels.push_back({"positive", "", "density", &run.positive, 1.0});
  }
  if (largeEnough && HasChannel(engine, DensityChannel::kNegative)) {
    run.negative = RunChannelGrid(data, engine, DensityChannel::kNegative);
    run.channels.push_back({"negative", "negative_", "negative", &run.negative, -1.0});
  }
  // Empty when the grid is too small or the engine holds neither channel; either way preparation
  // stops with this message.
  if (run.channels.empty()) {
    problem = "The density cannot be analysed: its grid has fewer than " + std::to_string(kSmallestDivisions) +
              " points along an axis.\n";
    return false;
  }
  // The summary refers to the first channel's grid inside `run`.
  summary.grid = run.channels.front().grid;
  return true;
}

void ApplyRunNoiseLevels(const MEMEngineState& engine, const UncertaintyOutcome& members,
                         AnalysisSummary& summary) {
  // Channel c uses member sigma map c when the members produced one, and otherwise the residual
  // noise from the engine and the cell volume. With one sigma map and two channels, the positive
  // channel uses the members and the negative one uses the residuals.
  for (size_t c = 0; c < summary.channels.size(); ++c) {
    const NoiseLevel noise = c < members.sigmas.size() ? MemberNoiseLevel(members.sigmas[c], members.members)
                                                       : ResidualNoiseLevel(engine, engine.in_.volume);
    ApplyNoiseLevel(noise, summary.channels[c]);
  }
}

// The order is prepare, analyse each channel, estimate and note the uncertainties, apply the noise
// levels, then write. The result is true only when the files were written and no member file
// failed.
bool AnalyseRunDensity(MEMData& data, MEMEngineState& engine) {
  RunDensity run;
  std::string problem;
  if (!PrepareRunDensity(data, engine, run, problem)) {
    PrintError("%s", problem.c_str());
    return false;
  }
  AnalyseChannelInputs(run.channels, run.summary);
  const UncertaintyOutcome members = EstimateUncertainties(data, engine, run, true);
  NoteUncertainties(members, data.settings_.analysis_.uncertaintyMembers, data.settings_.pgridPath_,
                    members.fileFailures == 0, run.summary);
  ApplyRunNoiseLevels(engine, members, run.summary);
  const bool written = WriteAnalysisFiles(run.channels, data.settings_.pgridPath_, run.summary);
  return written && members.fileFailures == 0;
}
