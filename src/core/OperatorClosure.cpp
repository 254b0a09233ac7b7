/*
 * Checks that a list of symmetry operators is closed under composition. Each ordered pair is
 * multiplied, with the translation reduced and the time-reversal signs multiplied, and the product
 * is looked up in the list within a tolerance. The search stops at the first missing product and
 * describes it as text. For n operators this makes n² products, each compared against up to n
 * members.
 */
#include "core/OperatorClosure.h"

#include <cmath>

#include "core/Matrix4D.h"
#include "core/OperatorText.h"

namespace {

// The tolerance of symmetry data throughout the program.
constexpr double kSymmetryTolerance = 1.0 / (1 << 23);

// a * b: first b, then a; the translation brought into [0, 1), the
// time-reversal signs multiplied.
Matrix4D Product(const Matrix4D& a, const Matrix4D& b) {
  // Starts as the identity, so m[3], m[7] and m[11] stay 0 and only m[15] needs setting.
  Matrix4D product;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += a.m[k * 4 + row] * b.m[column * 4 + k];
      product.m[column * 4 + row] = sum;
    }
    double translation = a.m[12 + row];
    // The translation is a's translation plus a's rotation applied to b's translation, which is b
    // done first.
    for (int k = 0; k < 3; ++k) translation += a.m[k * 4 + row] * b.m[12 + k];
    product.m[12 + row] = translation;
  }
  product.m[15] = a.m[15] * b.m[15];
  product.ReduceTranslation();
  return product;
}

// Equal rotations, time reversal and translations equal modulo 1.
bool SameOperator(const Matrix4D& a, const Matrix4D& b) {
  for (int i = 0; i < 16; ++i) {
    double difference = a.m[i] - b.m[i];
    // Only indices 12 to 14 are compared modulo 1: 0.75 against -0.25 differs by 1, which rounds
    // away to 0. The sign at index 15 must match directly.
    if (i >= 12 && i < 15) difference -= std::round(difference);
    if (std::fabs(difference) > kSymmetryTolerance) return false;
  }
  return true;
}

bool Contains(const VectorBase& operators, const Matrix4D& wanted) {
  for (size_t k = 0; k < operators.size(); ++k)
    if (SameOperator(*static_cast<const Matrix4D*>(operators[k]), wanted)) return true;
  return false;
}

std::string TextOf(const Matrix4D& op) {
  std::string text;
  FormatOperator(op, 3, text, OperatorFormatNames(), ", ", 1.0);
  return text;
}

}  // namespace

// An empty list passes. offending is written only on failure.
bool OperatorsFormGroup(const VectorBase& operators, std::string& offending) {
  for (size_t i = 0; i < operators.size(); ++i) {
    const Matrix4D& a = *static_cast<const Matrix4D*>(operators[i]);
    for (size_t j = 0; j < operators.size(); ++j) {
      const Matrix4D& b = *static_cast<const Matrix4D*>(operators[j]);
      const Matrix4D product = Product(a, b);
      if (Contains(operators, product)) continue;
      offending = TextOf(a) + " times " + TextOf(b) + " gives " + TextOf(product) + ", which the list lacks";
      return false;
    }
  }
  return true;
}
