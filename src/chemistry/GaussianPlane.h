// One Gaussian of a procrystal density cut by one plane of the voxel grid:
// the section of its cut-off ellipsoid with the plane, with every periodic
// image, added row by row to a plane of the grid.
#pragma once

#include <vector>

// amplitude exp(-e / 2) with e = f^T Q f, f the fractional offset from the
// centre; summed where e <= limit (elsewhere it is below what matters).
struct GridGaussian {
  double centre[3];  // fractional
  double q[6];       // Q: 11 22 33 12 13 23
  double amplitude;
  double limit;
  long firstPlane;  // the unwrapped planes the ellipsoid reaches
  long lastPlane;
};

// The unwrapped planes (z of the grid, before wrapping into the cell) that
// the ellipsoid of `g` reaches, from the half-width of its bounding box.
void SetPlaneRange(GridGaussian& g, int planes);

// Adds `g` to `plane` (rows of grid[0] values, grid[1] rows; the values of
// grid plane z) at every row whose `rows` entry is set. Every image of the
// Gaussian that reaches the plane is added, so cells smaller than the
// cut-off are summed whole.
void AddToPlane(const GridGaussian& g, const int grid[3], int z, const std::vector<char>& rows, double* plane);
