// The procrystal density of a structure model on a voxel grid: the sum of
// the atoms' scattering densities, each the transform of a sum of Gaussians
// in s (form-factor terms, or the scattering length as one term), smeared by
// the atom's displacements.
#pragma once

#include <array>
#include <vector>

#include "chemistry/Element.h"
#include "chemistry/GaussianPlane.h"
#include "chemistry/StructureModel.h"

// One term w exp(-b s^2) of an atom's scattering factor, s = sin(theta)/lambda.
struct ScatteringTerm {
  double weight;
  double b;  // A^2
};

// X-ray: the five Gaussians and the constant (b = 0) of the form factor.
std::vector<ScatteringTerm> XrayTerms(const Element& species);
// Neutrons: the coherent scattering length bc (b = 0).
std::vector<ScatteringTerm> NeutronTerms(const Element& species);

struct ScatteringAtom {
  ModelAtom atom;
  std::vector<ScatteringTerm> terms;
};

// Samples the density at voxel corners of an N1 x N2 x N3 grid over the
// given cell (the atoms' fractional coordinates are taken on that cell).
// Each Gaussian is at least as wide as 0.6 times the largest grid spacing
// (standard deviation along every direction), so that the point samples of
// point-like scatterers (a scattering length with small displacements) still
// add up to the atom's integral; broader Gaussians are not changed, and
// their sampled structure factors equal the model's at low angles.
//
// Each Gaussian is summed only where it adds more than 1e-14 of the mean
// voxel content (all atoms, with their periodic images), far below what a
// float prior floored at a fraction of the mean can hold; the work goes
// with the atoms and the voxels their Gaussians reach, not with their product.
class ProcrystalSampler {
public:
  ProcrystalSampler(const std::vector<ScatteringAtom>& atoms, const double cell[6], const int grid[3]);

  // The contents (density times voxel volume) of the voxels x, y, z listed,
  // in list order. Grid planes are shared out over the threads.
  std::vector<double> Contents(const std::vector<std::array<int, 3>>& voxels) const;

  // Standard deviation below which a Gaussian is widened (angstrom).
  double MinimumWidth() const { return minimumWidth_; }

  // The largest number of cells along one axis that an atom's density
  // reaches on either side.
  double LargestReach() const { return largestReach_; }

private:
  void AddAtom(const ScatteringAtom& atom, double negligible);
  void SumPlane(int z, const std::vector<std::array<int, 3>>& voxels, const std::vector<size_t>& inPlane,
                std::vector<double>& plane, std::vector<char>& rows, std::vector<double>& contents) const;

  int grid_[3];
  double orth_[3][3];  // columns: the cell vectors in angstrom
  double voxelVolume_;
  double minimumWidth_;
  double largestReach_ = 0.0;
  std::vector<GridGaussian> gaussians_;
};
