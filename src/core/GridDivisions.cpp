// Voxel divisions along a, b, c that the symmetry operators map onto
// themselves, scaled towards a requested spacing.
#include <cmath>

#include "core/Matrix4D.h"
#include "core/SpaceGroupTable.h"
#include "core/UnitCell.h"

namespace {

// Keeps odd custom translations (say 0.1234) from multiplying a division
// without bound; real groups never come near it.
const int kMaxDivisions = 1 << 16;

// Nearest integer of a ratio, clamped into [0, kMaxDivisions] so that a
// tiny or zero spacing cannot overflow the conversion.
int NearestClamped(double x) {
  if (!(x > 0)) return 0;
  if (x >= kMaxDivisions) return kMaxDivisions;
  return static_cast<int>(std::lround(x));
}

// Makes the division a multiple of the denominator of translation t: with
// v = t * division modulo 1 = p/q in lowest terms, the division grows by q.
// (Turning p/q into 1/q through the fractional part of q/p, as in
// 2/3 -> 1/3, fails for 3/8, which would leave the 3/8 positions of F d d d
// off the grid; the denominator is therefore searched for directly.)
void AbsorbTranslation(double t, int& division) {
  double v = t * division;
  ReduceModOne(&v, 1);
  if (std::fabs(v) <= 1e-4 || std::fabs(v - 1.0) <= 1e-4) return;
  for (int q = 2; static_cast<long>(division) * q <= kMaxDivisions; ++q) {
    if (std::fabs(v * q - std::nearbyint(v * q)) <= 1e-4) {
      division *= q;
      return;
    }
  }
}

long GreatestCommonDivisor(long a, long b) {
  while (b != 0) {
    const long r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// Axes that a rotation mixes (x -> y in a 4-fold or 3-fold axis, x - y in a
// hexagonal one) need equal divisions, or the operator maps grid points
// between them; translations alone would let I 41/a end at 2 x 4 x 8.
// `combine` gives the common value of two coupled divisions.
template <class Combine>
void CoupleAxes(const VectorBase& operators, int divisions[3], Combine combine) {
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t s = 0; s < operators.size(); ++s) {
      const Matrix4D& op = *static_cast<const Matrix4D*>(operators[s]);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          if (i == j || std::fabs(op.m[i + 4 * j]) <= 1e-4 || divisions[i] == divisions[j]) continue;
          const long common = combine(divisions[i], divisions[j]);
          if (common > kMaxDivisions) continue;
          divisions[i] = divisions[j] = static_cast<int>(common);
          changed = true;
        }
    }
  }
}

long LeastCommonMultiple(long a, long b) { return a / GreatestCommonDivisor(a, b) * b; }
long Larger(long a, long b) { return a > b ? a : b; }

}  // namespace

void UnitCell::GridDivisions(int divisions[3], double spacing) const {
  divisions[0] = divisions[1] = divisions[2] = 2;

  const _SpaceGroup* entry = SpaceGroups().Entry(number_, setting_ - 1);
  if (entry != nullptr) {
    for (size_t w = 0; w < entry->wyckoffPositions_.size(); ++w) {
      const Wyckoff& position = *static_cast<const Wyckoff*>(entry->wyckoffPositions_[w]);
      for (size_t s = 0; s < operators_.size(); ++s) {
        const Matrix4D& op = *static_cast<const Matrix4D*>(operators_[s]);
        Matrix4D product;
        product.Compose(position.representative_, op, 'N', 'N', 1.0, 0.0);
        product.ReduceTranslation();
        const double* t = product.m + 12;
        for (int k = 0; k < 3; ++k) AbsorbTranslation(t[k], divisions[k]);
      }
    }
  }
  CoupleAxes(operators_, divisions, LeastCommonMultiple);

  if (!(spacing > 0) || !std::isfinite(spacing)) return;
  for (int k = 0; k < 3; ++k) {
    const double length = cell_[k];
    const int h = NearestClamped(length / (divisions[k] * spacing));
    if (h >= 1 && static_cast<long>(divisions[k]) * h <= kMaxDivisions) divisions[k] *= h;
  }
  // Coupled axes have equal lengths; rounding must not tell them apart.
  CoupleAxes(operators_, divisions, Larger);
  for (int k = 0; k < 3; ++k) {
    const double length = cell_[k];
    const int perLength = NearestClamped(length / spacing);
    if (NearestClamped(2.0 * length / spacing) < divisions[k] && perLength > 0) divisions[k] = 2 * perLength;
  }
}
