/*
 * Writes the density of each channel the engine holds as map files, in the formats whose bits are
 * set in mapFormats_. WriteMapFiles collects the positive and negative channels and expands each
 * one to the whole cell once. It hands those same expanded densities to the binary writer once per
 * binary format, and to the XSF writer, which puts all channels and the prior model's atoms into
 * one file. MapPath and MapFileCount give the names and the number of files this produces.
 */
#include "output/MapFiles.h"

#include <vector>

#include <gemmi/elem.hpp>

#include "chemistry/StructureModel.h"
#include "dataset/MEMData.h"
#include "engine/EngineState.h"
#include "output/Ccp4MapFile.h"
#include "output/CellDensity.h"
#include "output/OutputPaths.h"
#include "output/XsfFile.h"
#include "settings/MapModelKeywords.h"

namespace {

struct ChannelDensity {
  DensityChannel channel;
  const char* suffix;    // of the file name
  const char* gridName;  // of the XSF data grid
  CellDensity density;
};

// Writes one file per channel in this format; returns the failures.
int WriteBinaryMaps(const std::string& pgridPath, const std::vector<ChannelDensity>& channels,
                    const char* extension) {
  int failures = 0;
  for (const ChannelDensity& c : channels)
    if (!WriteCcp4Map(MapPath(pgridPath, c.suffix, extension), c.density)) ++failures;
  return failures;
}

// The atoms of the structure model named by prior_model, for the viewers
// that show the density with its structure; none without a usable model.
std::vector<XsfAtom> ModelAtoms(const MEMSettings& settings) {
  std::vector<XsfAtom> atoms;
  // A missing or unreadable model only leaves the XSF file without atoms; it is not counted as a
  // failure.
  if (settings.priorModelPath_.empty()) return atoms;
  StructureModel model;
  std::string problem;
  if (!ReadStructureModel(settings.priorModelPath_, model, problem)) return atoms;
  for (const ModelAtom& m : model.atoms) {
    XsfAtom atom;
    atom.atomicNumber = gemmi::Element(m.element).atomic_number();
    for (int k = 0; k < 3; ++k) atom.fract[k] = m.fract[k];
    atoms.push_back(atom);
  }
  return atoms;
}

}  // namespace

std::string MapPath(const std::string& pgridPath, const char* suffix, const char* extension) {
  return PathStem(pgridPath) + suffix + extension;
}

int MapFileCount(int formats, int channels) {
  if (channels == 0) return 0;
  // Binary formats give one file per channel and XSF gives one file for all channels, so CCP4 plus
  // XSF with two channels gives 2 + 0 + 1 = 3.
  return ((formats & kMapFormatCcp4) ? channels : 0) + ((formats & kMapFormatMrc) ? channels : 0) +
         ((formats & kMapFormatXsf) ? 1 : 0);
}

int WriteMapFiles(const MEMData& data, const MEMEngineState& engine) {
  const int formats = data.settings_.mapFormats_;
  if (formats == 0) return 0;
  std::vector<ChannelDensity> channels;
  if (HasChannel(engine, DensityChannel::kPositive))
    channels.push_back({DensityChannel::kPositive, "", "density", {}});
  if (HasChannel(engine, DensityChannel::kNegative))
    channels.push_back({DensityChannel::kNegative, "_minus", "density_minus", {}});
  if (channels.empty()) return 0;
  for (ChannelDensity& c : channels) c.density = ExpandToCell(data, engine, c.channel);

  const std::string& pgridPath = data.settings_.pgridPath_;
  int failures = 0;
  if (formats & kMapFormatCcp4) failures += WriteBinaryMaps(pgridPath, channels, ".ccp4");
  if (formats & kMapFormatMrc) failures += WriteBinaryMaps(pgridPath, channels, ".mrc");
  if (formats & kMapFormatXsf) {
    std::vector<NamedDensity> grids;
    grids.reserve(channels.size());
    // The grids hold pointers into channels, so channels must not grow or be reordered until the
    // XSF file has been written.
    for (const ChannelDensity& c : channels) grids.push_back({c.gridName, &c.density});
    if (!WriteXsfFile(MapPath(pgridPath, "", ".xsf"), grids, ModelAtoms(data.settings_))) ++failures;
  }
  return failures;
}
