/*
 * Builds a prior density from a structure model. The elements of the atoms are looked up with
 * their scattering terms, and each channel's atoms are sampled as a procrystal density at the
 * engine's asymmetric-unit voxels. The samples are then floored and scaled so that their
 * multiplicity-weighted sum equals the channel's total. BuildModelPrior drives this from the
 * prior_model path, reports the outcome, installs the result through UsePriorContents and writes
 * it beside the .pgrid file, falling back to the flat prior on failure. Voxel contents and
 * multiplicities are both gathered thread block by thread block, which keeps their indices paired.
 */
#include "output/ModelPrior.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "chemistry/ElementTable.h"
#include "chemistry/ProcrystalDensity.h"
#include "chemistry/ScatteringFactors.h"
#include "chemistry/StructureModel.h"
#include "dataset/MEMData.h"
#include "engine/EngineState.h"
#include "output/DensityFile.h"
#include "output/OutputPaths.h"
#include "run/EnterKey.h"
#include "run/Messages.h"
#include "settings/MapModelKeywords.h"

namespace {

// A cell so small that an atom's density reaches over more cells than this
// (on either side) is refused: the sums would take too long.
constexpr double kLargestReach = 20.0;

bool LoadSpecies(const StructureModel& model, const std::string& directory, TypedVector<Element>& species,
                 std::string& problem) {
  // The element table is read only while it is still empty, so a table loaded earlier in the run
  // is reused.
  if (ElementTable().size() == 0 && !LoadElementTable(directory)) {
    problem = "the element table (elements.ini) could not be read";
    return false;
  }
  // The set keeps one Element per distinct symbol, however many atoms share that symbol.
  std::set<std::string> symbols;
  for (const ModelAtom& atom : model.atoms) symbols.insert(atom.element);
  for (const std::string& symbol : symbols) {
    std::unique_ptr<Element> element(new Element);
    if (!FindInTable(*element, symbol.c_str())) {
      problem = "the element " + symbol + " is not in the element table";
      return false;
    }
    species.add(element.release());
  }
  if (LoadScatteringFactors(species, directory) < 0) {
    problem = "the scattering factors (asfdc) could not be read";
    return false;
  }
  return true;
}

const Element* SpeciesOf(const TypedVector<Element>& species, const std::string& symbol) {
  for (size_t k = 0; k < species.size(); ++k)
    if (symbol == species[k]->symbol_) return species[k];
  return nullptr;
}

// The atoms that scatter into one channel, with their terms.
std::vector<ScatteringAtom> ChannelAtoms(const StructureModel& model, const TypedVector<Element>& species,
                                         bool neutron, bool positive) {
  std::vector<ScatteringAtom> atoms;
  for (const ModelAtom& atom : model.atoms) {
    const Element* element = SpeciesOf(species, atom.element);
    if (element == nullptr) continue;
    std::vector<ScatteringTerm> terms = neutron ? NeutronTerms(*element) : XrayTerms(*element);
    // X-ray atoms get length 1 and so only ever land in the positive channel; a neutron atom goes
    // by the sign of its first term's weight.
    const double length = neutron && !terms.empty() ? terms.front().weight : 1.0;
    if ((length > 0.0) != positive || terms.empty()) continue;
    atoms.push_back({atom, std::move(terms)});
  }
  return atoms;
}

// Contents of the asymmetric-unit voxels, in engine order.
std::vector<double> SampleVoxels(const ProcrystalSampler& sampler, const MEMEngineState& engine) {
  std::vector<std::array<int, 3>> voxels;
  // Thread blocks are walked in the same order as in Multiplicities, so each sampled value stays
  // paired with its voxel's multiplicity.
  for (size_t t = 0; t < engine.threads_.size(); ++t) {
    const ThreadData* block = engine.threads_[t];
    for (int i = 0; i < block->voxelCount_; ++i) {
      const int* xyz = &block->coords_[3 * static_cast<size_t>(i)];
      voxels.push_back({xyz[0], xyz[1], xyz[2]});
    }
  }
  return sampler.Contents(voxels);
}

std::vector<int> Multiplicities(const MEMEngineState& engine) {
  std::vector<int> m;
  for (size_t t = 0; t < engine.threads_.size(); ++t)
    m.insert(m.end(), engine.threads_[t]->multiplicity_.begin(), engine.threads_[t]->multiplicity_.end());
  return m;
}

// Floors the channel's contents and scales them to its total; false when the
// model puts nothing (or the wrong sign) into the channel.
bool ScaleToTotal(std::vector<double>& values, const std::vector<int>& multiplicity, double total, long cellVoxels,
                  double floorFraction, std::vector<float>& scaled) {
  double sum = 0.0;
  for (size_t k = 0; k < values.size(); ++k) sum += multiplicity[k] * values[k];
  // Fails when the weighted sum is zero, has the opposite sign to the total, or is NaN or
  // infinite; the negated comparison also catches NaN.
  if (!(sum * total > 0.0) || !std::isfinite(sum)) return false;
  // Worked numbers: a sum of 100 over 1000 cell voxels with floorFraction 1e-3 gives a floor of
  // 1e-4 per voxel, raised to (or, for a negative total, lowered to) before rescaling.
  const double floor = floorFraction * sum / static_cast<double>(cellVoxels);
  sum = 0.0;
  for (size_t k = 0; k < values.size(); ++k) {
    values[k] = total > 0.0 ? std::max(values[k], floor) : std::min(values[k], floor);
    sum += multiplicity[k] * values[k];
  }
  // Rescaling after the floor makes the weighted sum equal to total again, since flooring changed
  // the sum.
  const double factor = total / sum;
  scaled.resize(values.size());
  for (size_t k = 0; k < values.size(); ++k) scaled[k] = static_cast<float>(values[k] * factor);
  return true;
}

void ReportCellDifference(const StructureModel& model, const float cell[6]) {
  const double dataCell[6] = {cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]};
  if (CellsAgree(model.cell, dataCell)) return;
  PrintError(
      "Warning: the model's cell (%g %g %g %g %g %g) differs from the data set's (%g %g %g %g %g %g);\n"
      "the model's fractional coordinates are placed in the data set's cell.\n",
      model.cell[0], model.cell[1], model.cell[2], model.cell[3], model.cell[4], model.cell[5], cell[0], cell[1],
      cell[2], cell[3], cell[4], cell[5]);
}

void AwaitEnter() { AwaitEnterKey("Press Enter key to continue.\n"); }

bool UsesNeutrons(const MEMData& data, const MEMEngineState& engine) {
  // A nonzero negative-channel total counts as neutron scattering even without the neutron beam
  // setting.
  return data.settings_.priorModelBeam_ == kModelBeamNeutron || engine.in_.f000Minus != 0.0;
}

}  // namespace

std::string ModelPriorPath(const std::string& pgridPath) { return PathStem(pgridPath) + "_model.pgrid"; }

bool ComputeModelPrior(const StructureModel& model, const MEMData& data, const MEMEngineState& engine,
                       const std::string& dataDirectory, std::vector<float>& plus, std::vector<float>& minus,
                       std::string& problem, double floorFraction) {
  TypedVector<Element> species;
  if (!LoadSpecies(model, dataDirectory, species, problem)) return false;
  const bool neutron = UsesNeutrons(data, engine);
  double cell[6];
  for (int k = 0; k < 6; ++k) cell[k] = data.cell_.cell_[k];
  const std::vector<int> multiplicity = Multiplicities(engine);
  const double totals[2] = {engine.in_.f000Plus, engine.in_.f000Minus};
  std::vector<float>* outputs[2] = {&plus, &minus};
  // Both outputs are cleared first, so a channel whose total is 0 is left empty.
  plus.clear();
  minus.clear();
  for (int channel = 0; channel < 2; ++channel) {
    if (totals[channel] == 0.0) continue;
    const std::vector<ScatteringAtom> atoms = ChannelAtoms(model, species, neutron, channel == 0);
    const ProcrystalSampler sampler(atoms, cell, data.gridSize_);
    if (sampler.LargestReach() > kLargestReach) {
      problem = "the cell is too small for the model's atoms";
      return false;
    }
    std::vector<double> values = SampleVoxels(sampler, engine);
    if (!ScaleToTotal(values, multiplicity, totals[channel], engine.cellVoxelCount_, floorFraction,
                      *outputs[channel])) {
      problem = std::string("the model has no atoms that scatter into the ") +
                (channel == 0 ? "positive" : "negative") + " channel";
      return false;
    }
  }
  return true;
}

int BuildModelPrior(MEMData& data, MEMEngineState& engine, const std::string& dataDirectory) {
  const std::string& path = data.settings_.priorModelPath_;
  StructureModel model;
  std::string problem;
  std::vector<float> plus, minus;
  bool built = ReadStructureModel(path, model, problem);
  // ReadStructureModel can succeed and still leave a note in problem; the note is printed and
  // cleared so that a later failure message does not carry it.
  if (built && !problem.empty()) {
    // A note on a usable model (no symmetry given: P 1).
    PrintError("%s\n", problem.c_str());
    problem.clear();
  }
  if (built) {
    PrintMessage("Building the prior density from the %zu atoms of the structure model %s ...\n",
                 model.atoms.size(), path.c_str());
    // Flushed so that the message appears before the possibly long computation.
    std::fflush(stdout);
  }
  built = built && ComputeModelPrior(model, data, engine, dataDirectory, plus, minus, problem);
  if (!built) {
    PrintError("The prior density could not be built from the structure model %s:\n%s\n", path.c_str(),
               problem.c_str());
    PrintError("Flat prior will be used.\n");
    // Clearing usePrior_ keeps the run on the flat prior; AwaitEnter then holds the run until
    // Enter is pressed.
    data.settings_.usePrior_ = 0;
    AwaitEnter();
    return kModelPriorUnusable;
  }
  ReportCellDifference(model, data.cell_.cell_);
  PrintError(
      "Prior density from the structure model %s:\n  %d sites, %d operators (%s), %zu atoms in the cell, "
      "%s scattering.\n",
      path.c_str(), model.listedSites, model.operatorCount, model.symmetrySource.c_str(), model.atoms.size(),
      UsesNeutrons(data, engine) ? "neutron" : "X-ray");
  // WritePriorDensityFile receives only data and engine, so the priors must be installed by
  // UsePriorContents and usePrior_ set before it runs.
  UsePriorContents(data, engine, plus, minus);
  data.settings_.usePrior_ = 1;
  const std::string written = ModelPriorPath(data.settings_.pgridPath_);
  // A failed write still leaves the model prior in use.
  if (WritePriorDensityFile(written, data, engine) != 0) return kModelPriorUnwritten;
  PrintError("  written to %s\n", written.c_str());
  return kModelPriorUsed;
}
