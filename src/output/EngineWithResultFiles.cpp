#include "output/EngineWithResultFiles.h"

#include "output/DensityFile.h"
#include "output/ResultFiles.h"

// The callers look only at the settings the readers switch off.
void EngineWithResultFiles::ReadPriorDensities() { ::ReadPriorDensities(data_, *this); }

void EngineWithResultFiles::ReadRestartDensities() { ::ReadRestartDensities(data_, *this); }

int EngineWithResultFiles::WriteResults() {
  lastWriteFailures_ = WriteResultFiles(data_, *this);
  return lastWriteFailures_;
}
