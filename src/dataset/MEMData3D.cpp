#include "dataset/MEMData3D.h"

MEMData3D::MEMData3D() = default;

MEMData3D::~MEMData3D() = default;

// Load is in LoadDataSet.cpp, AddGridReflections in GridReflections.cpp, the
// result files and density readers in src/output/DataSetFiles.cpp.
