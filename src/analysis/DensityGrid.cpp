/*
 * Geometry and symmetry helpers for a DensityGrid: the largest grid step, the images of a
 * fractional point, equivalence and site multiplicity, and total content. Each operation's
 * rotation acts on fractional coordinates directly, and its translation in grid units t becomes t
 * / n.
 */
#include "analysis/DensityGrid.h"

#include <algorithm>
#include <cmath>

// A step of 1/n along one axis is converted to a Cartesian length, and the largest of the three is
// kept.
double DensityGrid::LargestSpacing() const {
  double spacing = 0.0;
  for (int k = 0; k < 3; ++k) {
    double step[3] = {0, 0, 0};
    step[k] = 1.0 / n[k];
    spacing = std::max(spacing, CartesianLength(geometry, step));
  }
  return spacing;
}

std::vector<std::array<double, 3>> SymmetryImages(const DensityGrid& grid, const double f[3]) {
  std::vector<std::array<double, 3>> images;
  images.reserve(grid.operations.size());
  for (const IntegerOperation& op : grid.operations) {
    std::array<double, 3> image;
    for (int r = 0; r < 3; ++r) {
      // A translation of 32 on 64 divisions adds 0.5. The floor then reduces the result into [0,
      // 1), so -0.25 becomes 0.75.
      double v = op.w[3 * r] * f[0] + op.w[3 * r + 1] * f[1] + op.w[3 * r + 2] * f[2] +
                 static_cast<double>(op.t[r]) / grid.n[r];
      v -= std::floor(v);
      image[static_cast<size_t>(r)] = v;
    }
    images.push_back(image);
  }
  return images;
}

bool AreEquivalent(const DensityGrid& grid, const double a[3], const double b[3], double tolerance) {
  double delta[3];
  for (const std::array<double, 3>& image : SymmetryImages(grid, a))
    if (MinimalImage(grid.geometry, image.data(), b, delta) < tolerance) return true;
  return false;
}

// An image is kept only when no image kept earlier lies within the tolerance. A point on no
// symmetry element gives operations.size().
int SiteMultiplicity(const DensityGrid& grid, const double fract[3], double tolerance) {
  const std::vector<std::array<double, 3>> images = SymmetryImages(grid, fract);
  std::vector<size_t> distinct;
  double delta[3];
  for (size_t i = 0; i < images.size(); ++i) {
    bool seen = false;
    for (size_t j : distinct)
      seen = seen || MinimalImage(grid.geometry, images[j].data(), images[i].data(), delta) < tolerance;
    if (!seen) distinct.push_back(i);
  }
  return static_cast<int>(distinct.size());
}

// The sum is taken in double, then multiplied by the volume of one voxel.
double TotalContent(const DensityGrid& grid) {
  double sum = 0.0;
  for (float v : grid.values) sum += v;
  return sum * grid.VoxelVolume();
}
