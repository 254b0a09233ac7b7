// Reading the species' form-factor coefficients and scattering lengths from
// the file "asfdc": records of four lines (name line, four-Gaussian line with
// bc, five-Gaussian line, a free text line).
#pragma once

#include <string>

#include "base/Vector.h"
#include "chemistry/Element.h"

// For every species in order: clears its coefficients, takes those of the
// matching records of "asfdc" in `directory` (a trailing "/" is optional) and
// prints them. A record matches when its element symbol occurs in the species
// symbol and its Z equals the species' atomic number; later matches replace
// earlier ones and a record named exactly like the species ends the search.
// Returns 0, or minus the number of species when the file cannot be opened.
int LoadScatteringFactors(const TypedVector<Element>& species, const std::string& directory);
// The same with "asfdc" from the program directory.
int LoadScatteringFactors(const TypedVector<Element>& species);
