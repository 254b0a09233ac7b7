// The Wilson plot of intensity data: overall scale K and isotropic B from
// shell averages of the observed intensities against the scattering power
// of the cell's atoms.
#pragma once

#include "dataset/MEMData.h"

// Fills scale_ and bIso_, sets the first total to the square of the number
// of electrons and, unless the file type is 8, puts the observed data on the
// absolute scale. When the fit cannot be made (no observed reflections, no
// species or coefficients, fewer than two distinct shells) it says so and
// keeps K = 1 and B = 0.
void WilsonScaling(MEMData& data);
