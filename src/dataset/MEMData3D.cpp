#include "dataset/MEMData3D.h"

MEMData3D::MEMData3D() = default;

MEMData3D::~MEMData3D() = default;

// Load is in LoadDataSet.cpp, AddGridReflections in GridReflections.cpp.

// Comes with the result-files issue.
int MEMData3D::WriteResults() { return 0; }

