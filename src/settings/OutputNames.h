// Output file names derived from the data file's path.
#pragma once

#include "settings/MEMSettings.h"

// Sets dataDir_, baseName_, outPath_ (.out), pgridPath_ (.pgrid), fbaPath_
// (.fba) and epsPath_ (_eps.raw) from dataPath_: each output lies beside the
// data file and replaces its extension (the text after the last ".").
void MakeOutputNames(MEMSettings& settings);
