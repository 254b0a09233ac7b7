// One setting of one space group in the space-group database.
#pragma once

#include <cstdint>

#include "base/Object.h"
#include "base/Vector.h"
#include "core/Matrix4D.h"
#include "core/Wyckoff.h"

// Flag bit of a magnetic entry.
constexpr int kMagneticGroupFlag = 0x20;

class _SpaceGroup : public Object {
public:
  _SpaceGroup() = default;
  ~_SpaceGroup() override = default;

  // Nonzero: the listed operators were completed by their products with the
  // inversion at the origin when loaded.
  uint8_t centrosymmetric_ = 0;
  // Hermann-Mauguin symbol, parts separated by single spaces ("P 21 21 21").
  char symbol_[24] = {};
  // Second label: empty for ordinary groups, OG number and symbol for
  // magnetic ones.
  char label_[35] = {};
  // Bit kMagneticGroupFlag: magnetic entry; other bits 0.
  int flags_ = 0;
  // Second part of the BNS number of a magnetic entry, 0 otherwise.
  int magneticSubNumber_ = 0;
  // 1-11 and 1-7 (see SpaceGroupStaticTables.h); 0 until classified.
  int laueClass_ = 0;
  int crystalSystem_ = 0;
  // Lattice points per cell implied by the centring: 1, 2, 3 or 4.
  int latticePoints_ = 1;
  // Identity for ordinary entries; the magnetic file's transformation else.
  Matrix4D transformation_;
  // Complete operator list, translations in [0, 1): the primitive block
  // first (with inversion products right after each operator), then one
  // block per centring vector.
  TypedVector<Matrix4D> operators_;
  // Wyckoff positions in file order.
  TypedVector<Wyckoff> wyckoffPositions_;
};
