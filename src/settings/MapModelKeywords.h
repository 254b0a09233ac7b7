// Condition-file keywords of the map files and of the prior from a structure
// model: map_format, prior_model, prior_model_beam.
#pragma once

#include <string>

#include "settings/MEMSettings.h"

// Bits of MEMSettings::mapFormats_.
enum MapFormat {
  kMapFormatCcp4 = 1,  // NAME.ccp4
  kMapFormatMrc = 2,   // NAME.mrc (the same format under the other name)
  kMapFormatXsf = 4,   // NAME.xsf
};

// MEMSettings::priorModelBeam_.
enum ModelBeam {
  kModelBeamXray = 0,     // electrons: form factors with the displacements
  kModelBeamNeutron = 1,  // nuclei: scattering lengths with the displacements
};

// map_format: blank- or comma-separated words ccp4, mrc, xsf (any case);
// "none" clears the list. Unknown words are reported and skipped.
void ReadMapFormats(const char* text, MEMSettings& settings);

// prior_model: the rest of the line, blanks trimmed, taken against the
// condition file's path like the data path (but keeping a leading "/").
// An empty argument is reported and changes nothing.
void ReadPriorModel(const char* text, const std::string& conditionPath, MEMSettings& settings);

// prior_model_beam: xray (also x-ray) or neutron; anything else is reported
// and changes nothing.
void ReadPriorModelBeam(const char* text, MEMSettings& settings);
