#include "dataset/MEMData3D.h"

MEMData3D::MEMData3D() = default;

MEMData3D::~MEMData3D() = default;

// Load is in LoadDataSet.cpp, AddGridReflections in GridReflections.cpp.

// Comes with the engine issue.
void MEMData3D::BuildCoefficientMap() {}

// Comes with the engine issue.
void MEMData3D::GatherStructureFactors(bool) {}

// Comes with the result-files issue.
int MEMData3D::WriteResults() { return 0; }

// Comes with the engine issue.
void MEMData3D::TransformEntropyGradient() {}

// Comes with the engine issue.
void MEMData3D::SpreadConstraintGradient() {}

// Comes with the engine issue.
void MEMData3D::PrepareGrid() {}
