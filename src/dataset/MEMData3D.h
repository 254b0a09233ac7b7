// The three-dimensional data set and engine object of a run.
#pragma once

#include "dataset/MEMData.h"

class MEMData3D : public MEMData {
public:
  MEMData3D();
  ~MEMData3D() override;

  bool Load() override;
  void AddGridReflections() override;
  void BuildCoefficientMap() override;
  void GatherStructureFactors(bool includeUnobserved) override;
  int WriteResults() override;
  void TransformEntropyGradient() override;
  void SpreadConstraintGradient() override;
  void PrepareGrid() override;
};
