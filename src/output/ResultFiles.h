// The write sequence of the result files after an analysis (and, in an
// L-BFGS run, every 500 cycles): report with the epsilon(Gauss) file,
// density file, feedback file and, for intensity data, the Superflip input.
#pragma once

class MEMData;
class MEMEngineState;
struct MEMSettings;

// How many files the sequence writes with these settings.
int ResultFileCount(const MEMSettings& settings);

// Returns the number of files that could not be written (0 to 5); a failure
// does not stop the later files.
int WriteResultFiles(const MEMData& data, const MEMEngineState& engine);
