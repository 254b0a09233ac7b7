// Reflections under a space group: equivalents with their phase factors,
// 1/d, stabiliser orders, Friedel flags and systematic absences.
#pragma once

#include "base/MatrixD.h"
#include "base/Vector.h"

class StructureFactor;

// 1/d = |B^T h| of indices h (n of them), B the reciprocal basis (rows a*,
// b*, c*).
double InverseD(const MatrixD& reciprocalBasis, const double* h, int n);

// Completes every StructureFactor of `list` (operators: Matrix4D with
// rotation R and translation t; reciprocalBasis: A^-1 of the cell).
// Systematically absent reflections move from `list` to `absent`; returns
// how many moved. An empty operator list acts as the identity alone.
int ExpandReflections(VectorBase& list, VectorBase& absent, const VectorBase& operators,
                      const MatrixD& reciprocalBasis, int n, bool friedelCheck);

// Replaces `out` with one clone of `templ` per symmetry-independent,
// non-absent reflection of the box |h_k| <= bounds[k] (h_0 >= 0 with
// halfSpace), skipping 000, d < dLow and 1/d < sLow; sorted by 1/d.
void GenerateReflections(VectorBase& out, const StructureFactor& templ, const VectorBase& operators,
                         const MatrixD& reciprocalBasis, const int* bounds, bool halfSpace, double dLow,
                         double sLow);

// Drops from `generated` every reflection whose equivalents hold the own
// indices of an observed reflection of the same 1/d; returns how many.
int RemoveObserved(VectorBase& generated, VectorBase& observed, const VectorBase& operators,
                   const MatrixD& reciprocalBasis, int n);

// Orders a list of StructureFactor by ascending 1/d; of two equal values
// the merge takes the one from the end of its buffer first.
void SortByInvD(VectorBase& list);
