// The list builder shared by the .hkl and .ffo readers: symmetry expansion
// of the observed and unobserved reflections, groups of overlapping
// reflections by d spacing, the blocks of the data set and FinishReading.
#pragma once

#include "base/Vector.h"
#include "dataset/MEMData.h"

// reflections_ holds the observed records in file order, `unobserved` the
// others. False, after a message, when the data set has no cell (a data file
// of these formats needs one from a condition file) or no usable grid.
bool BuildReflectionList(MEMData& data, VectorBase& unobserved);

// The multiplicity of a record: its listed equivalents, doubled when its
// Friedel opposite is not among them.
int Multiplicity(const StructureFactor& record);
