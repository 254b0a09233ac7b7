/*
 * Adds a lattice letter's centring translations to a list of symmetry operators. For each centring
 * vector, a copy of every original operator is appended with that vector added to its translation
 * column, and then every operator has ReduceTranslation applied. An unknown letter, or R in any
 * setting but 1 or 7, adds nothing and gives latticePoints 1.
 */
#include "core/CentringCopies.h"

#include <cstddef>

namespace {

const double kHalf = 0.5;
const double kThird = 1.0 / 3.0;
const double kTwoThirds = 2.0 / 3.0;

}  // namespace

void AddCentringCopies(TypedVector<Matrix4D>& operators, int& latticePoints, char letter, int setting) {
  double vectors[3][3];
  int count = 0;
  auto push = [&](double x, double y, double z) {
    vectors[count][0] = x;
    vectors[count][1] = y;
    vectors[count][2] = z;
    ++count;
  };
  switch (letter) {
    case 'A':
      push(0, kHalf, kHalf);
      break;
    case 'B':
      push(kHalf, 0, kHalf);
      break;
    case 'C':
      push(kHalf, kHalf, 0);
      break;
    case 'I':
      push(kHalf, kHalf, kHalf);
      break;
    case 'F':
      push(0, kHalf, kHalf);
      push(kHalf, 0, kHalf);
      push(kHalf, kHalf, 0);
      break;
    case 'R':
      // Only hexagonal axes carry the obverse centring.
      if (setting == 1 || setting == 7) {
        push(kTwoThirds, kThird, kThird);
        push(kThird, kTwoThirds, kTwoThirds);
      }
      break;
    default:
      break;
  }
  latticePoints = count + 1;

  const size_t n = operators.size();
  if (n > 0) {
    operators.reserve(n * static_cast<size_t>(count + 1));
    // Copies are taken only of the n original operators, grouped by vector, so 4 operators under F
    // end as 16.
    for (int c = 0; c < count; ++c)
      for (size_t i = 0; i < n; ++i) {
        Matrix4D* copy = new Matrix4D(*operators[i]);
        for (int r = 0; r < 3; ++r) copy->m[12 + r] += vectors[c][r];
        operators.add(copy);
      }
  }
  for (size_t i = 0; i < operators.size(); ++i) operators[i]->ReduceTranslation();
}
