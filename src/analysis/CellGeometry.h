// The metric of a unit cell: fractional and Cartesian coordinates and the
// shortest vector between lattice images of two points.
#pragma once

struct CellGeometry {
  double cell[6] = {1, 1, 1, 90, 90, 90};  // a, b, c (A), alpha, beta, gamma (degrees)
  double orth[3][3] = {};                  // Cartesian = orth * fractional (columns a, b, c)
  double frac[3][3] = {};                  // fractional = frac * Cartesian
  double volume = 0.0;                     // A^3
};

// False when the six numbers describe no cell (a length or an angle out of
// range, not finite, or a flat cell).
bool MakeCellGeometry(const double cell[6], CellGeometry& geometry);

void FractionalToCartesian(const CellGeometry& geometry, const double fract[3], double cart[3]);
void CartesianToFractional(const CellGeometry& geometry, const double cart[3], double fract[3]);

// The Cartesian vector from `from` to the nearest lattice image of `to`
// (fractional points); returns its length.
double MinimalImage(const CellGeometry& geometry, const double from[3], const double to[3], double delta[3]);

// Length of a fractional difference vector.
double CartesianLength(const CellGeometry& geometry, const double fractDelta[3]);
