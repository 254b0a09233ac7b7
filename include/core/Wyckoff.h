// One Wyckoff position of a space-group setting.
#pragma once

#include "base/Object.h"
#include "core/Matrix4D.h"

class Wyckoff : public Object {
public:
  Wyckoff() = default;
  ~Wyckoff() override = default;

  // Number of equivalent positions in the cell, centring included.
  int multiplicity_ = 0;
  char letter_ = '\0';
  // Site-symmetry symbol (the loader keeps at most 9 characters).
  char siteSymmetry_[15] = {};
  // The first coordinate triplet of the position as an operator: its rows are
  // x, y, z of the representative point as affine functions of the free
  // parameters x, y, z.
  Matrix4D representative_;
};
