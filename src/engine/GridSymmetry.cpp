/*
 * Rounds affine symmetry operators into integer operations on the voxel grid, then uses them to
 * split the grid into orbits. BuildIntegerOperations must run first; WalkAsymmetricUnit applies
 * each operation to the first unseen voxel of an orbit and marks all its images with that orbit's
 * list index.
 */
#include "engine/GridSymmetry.h"

#include <cmath>

std::vector<IntegerOperation> BuildIntegerOperations(const std::vector<std::array<double, 16>>& operators,
                                                     const int n[3]) {
  std::vector<IntegerOperation> ops(operators.size());
  for (size_t k = 0; k < operators.size(); ++k) {
    const std::array<double, 16>& m = operators[k];
    for (int r = 0; r < 3; ++r) {
      // Element (r, c) of the column-major matrix sits at r + 4c; floor(x + 0.5) rounds to the
      // nearest integer, so -0.9999 gives -1.
      for (int c = 0; c < 3; ++c) ops[k].w[3 * r + c] = static_cast<int>(std::floor(m[r + 4 * c] + 0.5));
      // The fractional translation becomes grid units and is rounded: 0.5 on n = 24 gives 12,
      // while 1/3 on n = 20 gives 6.67, rounded to 7.
      ops[k].t[r] = static_cast<int>(std::floor(m[r + 12] * n[r] + 0.5));
    }
  }
  return ops;
}

void WalkAsymmetricUnit(const std::vector<IntegerOperation>& ops, const int n[3], AsymmetricUnit& unit) {
  const long voxels = static_cast<long>(n[0]) * n[1] * n[2];
  std::vector<unsigned char> seen(static_cast<size_t>(voxels), 0);
  unit.orbitIndex.assign(static_cast<size_t>(voxels), 0);
  unit.coords.clear();
  unit.orbitSizes.clear();
  int image[3];
  int next = 0;
  for (int z = 0; z < n[2]; ++z) {
    for (int y = 0; y < n[1]; ++y) {
      for (int x = 0; x < n[0]; ++x) {
        const long self = x + static_cast<long>(n[0]) * (y + static_cast<long>(n[1]) * z);
        // The voxel already belongs to an earlier orbit.
        if (seen[self] != 0) continue;
        int size = 0;
        for (const IntegerOperation& op : ops) {
          MapVoxel(op, n, x, y, z, image);
          const long cell = image[0] + static_cast<long>(n[0]) * (image[1] + static_cast<long>(n[1]) * image[2]);
          // Images that coincide count once, so a voxel on a special position gets a smaller orbit
          // size.
          if (seen[cell] == 0) {
            ++size;
            seen[cell] = 1;
            unit.orbitIndex[cell] = next;
          }
        }
        // An operation list without the identity would leave the voxel unmarked.
        if (seen[self] == 0) {
          seen[self] = 1;
          unit.orbitIndex[self] = next;
          ++size;
        }
        // The representative is the orbit's first voxel in walk order.
        unit.coords.push_back(x);
        unit.coords.push_back(y);
        unit.coords.push_back(z);
        unit.orbitSizes.push_back(size);
        ++next;
      }
    }
  }
}
