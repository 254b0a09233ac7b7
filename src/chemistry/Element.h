// One chemical species of a data set: its symbol, its atomic number from the
// element table and its scattering coefficients from "asfdc".
#pragma once

#include "base/Object.h"
#include "base/Vector.h"
#include "chemistry/ElementData.h"

class Element : public CloneableObj {
public:
  // Positions in coefficients_: a_k at 2k and b_k at 2k + 1 (k = 0..4), then
  // the constant c and the coherent neutron scattering length bc.
  static constexpr int kCoefficientC = 10;
  static constexpr int kScatteringLength = 11;
  static constexpr int kCoefficientCount = 12;

  Element() = default;
  Element(const Element&) = default;
  Element& operator=(const Element&) = default;
  ~Element() override = default;

  Element* Clone() const override { return new Element(*this); }

  // X-ray form factor at s^2 = (sin(theta)/lambda)^2:
  // sum of a_k exp(-b_k s^2) over the five Gaussians, plus c.
  double FormFactor(double sSquared) const;

  int atomicNumber_ = 0;  // 0 when the symbol is not in the element table
  char symbol_[3] = {'\0', '\0', '\0'};
  float tableValue_ = 0.0f;  // first number of the matching table entry
  double coefficients_[kCoefficientCount] = {};
  double asfdcValue_ = 0.0;  // number after the name on the matching "asfdc" record
  unsigned char colour_[2][4] = {};
  unsigned char option_ = 0;
};

// Fills `species` from the element table by the first two characters of
// `symbolText` (first upper case, second lower case; the symbol ends early at
// a blank or the end of the text). The species first takes the table value
// and colour of the last table entry; the first entry with exactly this
// symbol then gives the atomic number, table value and colour. Without a
// match the atomic number is 0. Returns whether a match was found.
bool FindInTable(Element& species, const char* symbolText, const TypedVector<ElementData>& table);
// The same against the process-wide element table.
bool FindInTable(Element& species, const char* symbolText);
