// The three-dimensional data set and engine object of a run.
#pragma once

#include "dataset/MEMData.h"

class MEMData3D : public MEMData {
public:
  MEMData3D();
  ~MEMData3D() override;

  bool Load() override;
  bool AddGridReflections() override;
  // Result files and density files read back (src/output). WriteResults
  // returns the number of files that could not be written.
  int WriteResults() override;
  void ReadPriorDensities() override;
  bool ReadRestartDensities() override;

  // Failures of the last write sequence (-1 before the first).
  int lastWriteFailures_ = -1;
  // The prior from the structure model could not be written as
  // NAME_model.pgrid: a result file missing, like the others.
  bool modelPriorUnwritten_ = false;
};
