// The three-dimensional data set and engine object of a run.
#pragma once

#include "dataset/MEMData.h"

class MEMData3D : public MEMData {
public:
  MEMData3D();
  ~MEMData3D() override;

  bool Load() override;
  void AddGridReflections() override;
  int WriteResults() override;
};
