// Whether an operator list read from a file is a group: every product of two
// of its operators, translations taken modulo the lattice, is in the list. A
// list with one mistyped operator is no group, and its asymmetric unit would
// be wrong without a word.
#pragma once

#include <string>

#include "base/Vector.h"

// True when the list (Matrix4D, translations in [0, 1)) is closed under
// products. Otherwise `offending` names one product that is missing, e.g.
// "-x+y, -x, z times x-y, x, z gives ...".
bool OperatorsFormGroup(const VectorBase& operators, std::string& offending);
