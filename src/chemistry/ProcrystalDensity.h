// The procrystal density of a structure model on a voxel grid: the sum of
// the atoms' scattering densities, each the transform of a sum of Gaussians
// in s (form-factor terms, or the scattering length as one term), smeared by
// the atom's displacements.
#pragma once

#include <vector>

#include "chemistry/Element.h"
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
class ProcrystalSampler {
public:
  ProcrystalSampler(const std::vector<ScatteringAtom>& atoms, const double cell[6], const int grid[3]);

  // Density at voxel (x, y, z) times the voxel volume: the voxel's content.
  double ContentAt(int x, int y, int z) const;

  // Standard deviation below which a Gaussian is widened (angstrom).
  double MinimumWidth() const { return minimumWidth_; }

  // The largest number of cells along one axis that an atom's density
  // reaches on either side (the work per voxel grows with its cube).
  double LargestReach() const;

private:
  struct Gaussian {
    double amplitude;  // content at the centre
    double q[6];       // fractional quadratic form: 11 22 33 12 13 23
  };
  struct Site {
    double fract[3];
    double reach[3];  // fractional half-widths of the box that holds the cut-off
    std::vector<Gaussian> gaussians;
  };
  void AddAtom(const ScatteringAtom& atom);

  int grid_[3];
  double orth_[3][3];     // columns: the cell vectors in angstrom
  double reciprocal_[3];  // a*, b*, c*
  double voxelVolume_;
  double minimumWidth_;
  std::vector<Site> sites_;
};
