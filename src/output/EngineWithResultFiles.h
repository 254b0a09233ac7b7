// The engine of a run bound to its data set for the files: the engine's
// hooks read the prior and restart density files while the run is prepared
// and write every result file when an analysis closes.
#pragma once

#include "engine/EngineState.h"

class MEMData;

class EngineWithResultFiles : public MEMEngineState {
public:
  explicit EngineWithResultFiles(MEMData& data) : data_(data) {}

  void ReadPriorDensities() override;
  void ReadRestartDensities() override;
  // Returns the number of files that could not be written (0 to 4).
  int WriteResults() override;

  // The same number from the last write sequence (-1 before the first).
  int lastWriteFailures_ = -1;

private:
  MEMData& data_;
};
