// The loaded data set handed to the engine, and the engine's results handed
// back to the data set's records and work arrays for the result files.
#pragma once

#include "engine/EngineState.h"

class MEMData;

// Everything the engine reads from the data set; the settings stay the
// data set's own (the engine writes lambda_ and weightParams_ there).
EngineInputs EngineInputsOf(MEMData& data);

// Calculated structure factors, residual work fields and weights into the
// reflection records; dC/dA, dC/dB, dS/dF, the calculated group values and
// the group multiplicities into the data set's arrays.
void StoreEngineResults(const MEMEngineState& engine, MEMData& data);
