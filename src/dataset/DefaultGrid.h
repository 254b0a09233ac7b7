// The voxel grid a data set gets when neither its file nor the condition
// file sets one: a spacing tied to the data's resolution d_min.
#pragma once

#include "base/Vector.h"

class MEMData;
class UnitCell;

// How the grid of a data set was chosen.
enum class GridOrigin {
  kDataFile,    // the data file's own divisions
  kResolution,  // the condition file's resolution
  kDataDmin,    // a fraction of the data's d_min
  kFallback,    // no reflection gives a d_min: the old fixed spacing
};

// Voxels per d_min: 2.5 times what the data's highest frequency needs, as
// the positive MEM density has peaks sharper than the data resolve. Against
// a 0.1 A grid, five keep the density (Fourier correlation 0.9996 or more)
// and its maxima (within 2 %); four lost 5 % of a heavy atom's peak.
constexpr double kVoxelsPerDmin = 5.0;
// The spacing stays within these bounds (angstrom): finer is never needed
// for what diffraction data resolve, coarser loses the shape of atoms.
constexpr double kMinDefaultVoxel = 0.05;
constexpr double kMaxDefaultVoxel = 0.3;
// Without a usable reflection (a file of 0 0 0 lines) the spacing of old.
constexpr double kFallbackVoxel = 0.1;

// Smallest d spacing (angstrom) of the reflections in `records` and, when
// given, `more` (StructureFactor lists, indices not yet expanded); 0 when
// none has non-zero indices.
double SmallestDSpacing(const UnitCell& cell, const VectorBase& records, const VectorBase* more);

// The spacing for a d_min (0: none known): d_min / kVoxelsPerDmin within
// the bounds, or kFallbackVoxel.
double DefaultVoxelSpacing(double dMin);

// Divisions for `spacing` that the symmetry allows (UnitCell::GridDivisions),
// each then raised to the next multiple of the symmetry's base division
// whose cofactor has no prime above 11: sizes the FFT has kernels for.
void FftFriendlyDivisions(const UnitCell& cell, double spacing, int divisions[3]);

// The choice and its memory, as the console and the report show it:
// "Grid 40 x 44 x 54 (voxel 0.20 A, from d_min 0.77 A): 0.41 GB".
// Writes at most `size` characters with the line end.
void DescribeGridChoice(const MEMData& data, char* text, int size);
