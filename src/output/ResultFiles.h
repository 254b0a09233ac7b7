// The write sequence of the result files after an analysis (and, in an
// L-BFGS run, every 500 cycles): density file, feedback file, for intensity
// data the Superflip input, the map files the map_format keyword asks for,
// the cycle log, then the epsilon(Gauss) file and the report. Each file is replaced whole
// or left as it was (WholeFile).
#pragma once

class MEMData;
class MEMEngineState;

// How many files the sequence writes for this data set and its settings.
int ResultFileCount(const MEMData& data, const MEMEngineState& engine);

// Returns the number of files that could not be written; a failure
// does not stop the later files.
int WriteResultFiles(const MEMData& data, const MEMEngineState& engine);
