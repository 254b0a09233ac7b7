// The data set object's file operations: the prior and restart densities
// read while the run is prepared, and every result file written when an
// analysis closes (also every 500 L-BFGS cycles).
#include "dataset/MEMData3D.h"
#include "output/DensityFile.h"
#include "output/ModelPrior.h"
#include "output/ResultFiles.h"
#include "run/ProgramDirectory.h"

// The callers look only at the settings the readers switch off.
// A structure model, when one is named, takes the place of the prior file.
void MEMData3D::ReadPriorDensities() {
  if (!settings_.priorModelPath_.empty()) {
    modelPriorUnwritten_ = BuildModelPrior(*this, *this, ProgramDirectory()) == kModelPriorUnwritten;
    return;
  }
  ::ReadPriorDensities(*this, *this);
}

bool MEMData3D::ReadRestartDensities() { return ::ReadRestartDensities(*this, *this) != kDensityUnusable; }

int MEMData3D::WriteResults() {
  lastWriteFailures_ = WriteResultFiles(*this, *this);
  return lastWriteFailures_;
}
