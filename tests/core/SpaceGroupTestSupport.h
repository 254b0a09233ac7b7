// Shared by the space-group tests: message capture, the order-independent
// digest of an operator list that the table generator writes into
// tests/data/spacegroup_reference.txt, and a closure check.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/Vector.h"
#include "core/Matrix4D.h"
#include "run/Messages.h"

namespace sg_test {

// Collects everything printed on either message channel while alive.
class MessageCapture {
public:
  MessageCapture() {
    Text().clear();
    SetMessageHooks(&Hook, &Hook);
  }
  ~MessageCapture() { SetMessageHooks(nullptr, nullptr); }
  const std::string& text() const { return Text(); }

private:
  static std::string& Text() {
    static std::string text;
    return text;
  }
  static int Hook(const char* format, va_list arguments) {
    char buffer[1024];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    Text() += buffer;
    return n;
  }
};

inline long RoundToLong(double value) { return std::lround(value); }

// Per operator the nine rotation elements row by row and 24 times the three
// translations, each plus 2, folded with base 31; summed over the list; all
// modulo 1000000007 (the generator's operator_set_hash).
inline int64_t OperatorSetHash(const TypedVector<Matrix4D>& operators) {
  const int64_t modulus = 1000000007;
  int64_t total = 0;
  for (const Matrix4D* op : operators) {
    int64_t h = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) h = (h * 31 + RoundToLong(op->m[i + 4 * j]) + 2) % modulus;
    for (int i = 0; i < 3; ++i) h = (h * 31 + RoundToLong(24.0 * op->m[12 + i]) + 2) % modulus;
    total = (total + h) % modulus;
  }
  return total;
}

// Index of an operator equal to `op` (translations compared modulo 1), or -1.
inline int FindOperator(const TypedVector<Matrix4D>& operators, const Matrix4D& op) {
  for (size_t k = 0; k < operators.size(); ++k) {
    bool same = true;
    for (int e = 0; e < 16 && same; ++e) {
      double d = operators[k]->m[e] - op.m[e];
      if (e >= 12 && e < 15) d -= std::floor(d + 0.5);
      same = std::fabs(d) < 1e-6;
    }
    if (same) return static_cast<int>(k);
  }
  return -1;
}

// True when every product of two listed operators is listed again.
inline bool IsClosed(const TypedVector<Matrix4D>& operators) {
  for (const Matrix4D* a : operators)
    for (const Matrix4D* b : operators) {
      Matrix4D product;
      product.Compose(*a, *b);
      if (FindOperator(operators, product) < 0) return false;
    }
  return true;
}

}  // namespace sg_test
