/*
 * Converts the working operators to gemmi operators and asks gemmi for the space group they form.
 * A group is looked up only when every translation converts exactly.
 */
#include "output/GemmiSymmetry.h"

#include <cmath>
#include <exception>

bool ToGemmiOps(const std::vector<std::array<double, 16>>& operators, std::vector<gemmi::Op>& ops) {
  bool exact = true;
  for (const auto& m : operators) {
    gemmi::Op op;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c)
        op.rot[r][c] = static_cast<int>(std::lround(m[static_cast<size_t>(r + 4 * c)] * gemmi::Op::DEN));
      const double t = m[static_cast<size_t>(12 + r)] * gemmi::Op::DEN;
      exact = exact && std::fabs(t - std::round(t)) < 1e-6;
      op.tran[r] = static_cast<int>(std::lround(t));
    }
    ops.push_back(op.wrap());
  }
  return exact && !ops.empty();
}

const gemmi::SpaceGroup* SpaceGroupOfOperators(const std::vector<std::array<double, 16>>& operators) {
  std::vector<gemmi::Op> ops;
  if (!ToGemmiOps(operators, ops)) return nullptr;
  try {
    // Any exception from gemmi gives null, the same as an inexact conversion.
    return gemmi::find_spacegroup_by_ops(gemmi::split_centering_vectors(ops));
  } catch (const std::exception&) {
    return nullptr;
  }
}
