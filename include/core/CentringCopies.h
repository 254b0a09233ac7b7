// Completion of an operator list by the centring translations of its lattice.
#pragma once

#include "base/Vector.h"
#include "core/Matrix4D.h"

// Appends one copy of the n operators on entry per centring vector of the
// lattice letter ('A', 'B', 'C', 'I', 'F'; 'R' only for setting 1 or 7,
// which are hexagonal axes), sets latticePoints (1-4), and reduces every
// translation of the list into [0, 1). An empty list gets no copies.
void AddCentringCopies(TypedVector<Matrix4D>& operators, int& latticePoints, char letter, int setting);
