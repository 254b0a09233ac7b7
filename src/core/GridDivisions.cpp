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

double Fraction(double x) { return x - std::floor(x); }

// Nearest integer of a ratio, clamped into [0, kMaxDivisions] so that a
// tiny or zero spacing cannot overflow the conversion.
int NearestClamped(double x) {
  if (!(x > 0)) return 0;
  if (x >= kMaxDivisions) return kMaxDivisions;
  return static_cast<int>(std::lround(x));
}

// Multiplies one division by the denominator of translation t in units of
// the current division.
void AbsorbTranslation(double t, int& division) {
  if (t > 1e-4 && Fraction(1.0 / t) > 1e-4) t *= Fraction(1.0 / t);
  double v = t * division;
  ReduceModOne(&v, 1);
  if (std::fabs(v) <= 1e-4) return;
  if (Fraction(1.0 / v) > 1e-4) v *= Fraction(1.0 / v);
  const long factor = std::lround(1.0 / v);
  if (factor >= 1 && static_cast<long>(division) * factor <= kMaxDivisions)
    division = static_cast<int>(division * factor);
}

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

  if (!(spacing > 0) || !std::isfinite(spacing)) return;
  for (int k = 0; k < 3; ++k) {
    const double length = cell_[k];
    const int h = NearestClamped(length / (divisions[k] * spacing));
    if (h >= 1 && static_cast<long>(divisions[k]) * h <= kMaxDivisions) divisions[k] *= h;
  }
  for (int k = 0; k < 3; ++k) {
    const double length = cell_[k];
    const int perLength = NearestClamped(length / spacing);
    if (NearestClamped(2.0 * length / spacing) < divisions[k] && perLength > 0)
      divisions[k] = 2 * perLength;
  }
}
