// The working operators in gemmi's terms, for the files and tables that
// name a group the way gemmi and its readers do.
#pragma once

#include <array>
#include <vector>

#include <gemmi/symmetry.hpp>

// The operators (16 column-major doubles each) as gemmi operators, all of
// them; false when a translation is not a multiple of 1/24 (gemmi's
// denominator), where the rounded operators are not the working ones.
bool ToGemmiOps(const std::vector<std::array<double, 16>>& operators, std::vector<gemmi::Op>& ops);

// gemmi's space group whose operators are exactly these, or null.
const gemmi::SpaceGroup* SpaceGroupOfOperators(const std::vector<std::array<double, 16>>& operators);
