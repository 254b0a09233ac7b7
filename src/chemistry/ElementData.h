// One entry of the element table read from "elements.ini".
#pragma once

#include "base/Object.h"

class ElementData : public Object {
public:
  ElementData() = default;

  int atomicNumber_ = 0;
  // The three numbers the table carries after the symbol (radii in the
  // shipped table); the analysis itself never uses them.
  float tableValues_[3] = {0.0f, 0.0f, 0.0f};
  // Display colour r, g, b, a; alpha is always 255.
  unsigned char colour_[4] = {0, 0, 0, 0};
  // Chemical symbol: at most two characters, terminated.
  char symbol_[3] = {'\0', '\0', '\0'};
};
