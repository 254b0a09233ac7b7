// The direct sums of the x pass against the transform's definition, on
// rows of odd and even lengths, with and without the Nyquist column, on row
// counts that leave a partial block, and between rows that hold other data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineTestData.h"
#include "engine/RowDirectSum.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kUntouched = 12345.0;  // fills what a pass must leave alone

// length is the row length n passed to Setup, columns how many leading coefficients h = 0 ..
// columns - 1 each pass handles, and rows how many rows one call covers.
struct RowCase {
  int length, columns, rows;
};

// {2, 2} and {8, 5} reach the Nyquist column h = n / 2; {15, 8} takes every column an odd length
// has.
const RowCase kRowCases[] = {{1, 1, 3},  {2, 2, 5},   {7, 3, 4},     {8, 5, 6},
                             {15, 8, 9}, {30, 11, 7}, {128, 11, 13}, {128, 40, 2}};

TEST(RowDirectSum, ForwardGivesTheLeadingCoefficientsOfEachRow) {
  for (const RowCase& c : kRowCases) {
    RowDirectSum sums;
    sums.Setup(c.length, c.columns);
    const size_t n = static_cast<size_t>(c.length), realStride = n + 3;
    // Both strides exceed the data, so each row ends in padding: length 8 with 5 columns gives a
    // complex stride of 14, of which 10 are written and 4 must stay untouched.
    const size_t complexStride = 2 * (n / 2 + 1) + 4;
    std::vector<double> real(realStride * c.rows, kUntouched);
    for (int r = 0; r < c.rows; ++r)
      for (size_t x = 0; x < n; ++x)
        real[r * realStride + x] = engine_test::Noise(static_cast<unsigned>(r * 977 + x));
    std::vector<double> out(complexStride * c.rows, kUntouched);
    sums.Forward(real.data(), realStride, out.data(), complexStride, static_cast<size_t>(c.rows));
    const std::string where = "length " + std::to_string(c.length) + ", columns " + std::to_string(c.columns);
    for (int r = 0; r < c.rows; ++r) {
      const double* row = &real[r * realStride];
      const double* coefficients = &out[r * complexStride];
      for (int h = 0; h < c.columns; ++h) {
        double re = 0.0, im = 0.0;
        // Reference sum X_h = sum over x of row[x] e^(-2 pi i h x / n), with real and imaginary
        // parts kept apart.
        for (size_t x = 0; x < n; ++x) {
          re += row[x] * std::cos(kTwoPi * h * x / c.length);
          im -= row[x] * std::sin(kTwoPi * h * x / c.length);
        }
        // The tolerance grows with the length, as rounding does in an n-term sum.
        EXPECT_NEAR(coefficients[2 * h], re, 1e-13 * c.length) << where << ", h " << h;
        EXPECT_NEAR(coefficients[2 * h + 1], im, 1e-13 * c.length) << where << ", h " << h;
      }
      // h = 0 and the Nyquist column are real.
      const bool nyquist = c.length % 2 == 0 && 2 * (c.columns - 1) == c.length;
      // These must be exact zeros, while the reference sine sums are only near zero.
      EXPECT_EQ(coefficients[1], 0.0) << where;
      EXPECT_TRUE(!nyquist || coefficients[2 * c.columns - 1] == 0.0) << where;
      // Past the 2 * columns written doubles, the padding must still hold kUntouched.
      for (size_t j = 2 * static_cast<size_t>(c.columns); j < complexStride; ++j)
        EXPECT_EQ(coefficients[j], kUntouched) << where << ", row " << r;
    }
  }
}

TEST(RowDirectSum, BackwardIsTheComplexToRealTransformOfTheLeadingColumns) {
  for (const RowCase& c : kRowCases) {
    RowDirectSum sums;
    sums.Setup(c.length, c.columns);
    const size_t n = static_cast<size_t>(c.length), realStride = n + 5;
    // Two doubles of padding per row stay at kUntouched, so a result that drew on them would miss
    // the reference.
    const size_t complexStride = 2 * static_cast<size_t>(c.columns) + 2;
    std::vector<double> in(complexStride * c.rows, kUntouched);
    for (int r = 0; r < c.rows; ++r)
      for (int j = 0; j < 2 * c.columns; ++j)
        in[r * complexStride + j] = engine_test::Noise(static_cast<unsigned>(r * 313 + j + 7));
    std::vector<double> real(realStride * c.rows, kUntouched);
    sums.Backward(in.data(), complexStride, real.data(), realStride, static_cast<size_t>(c.rows));
    const std::string where = "length " + std::to_string(c.length) + ", columns " + std::to_string(c.columns);
    for (int r = 0; r < c.rows; ++r) {
      const double* coefficients = &in[r * complexStride];
      for (size_t x = 0; x < n; ++x) {
        // The half-complex row stands for h and -h; h = 0 and the Nyquist
        // column only for themselves, their imaginary parts ignored.
        double value = 0.0;
        for (int h = 0; h < c.columns; ++h) {
          const bool self = h == 0 || 2 * h == c.length;
          const double angle = kTwoPi * h * x / c.length;
          const double term = coefficients[2 * h] * std::cos(angle) - coefficients[2 * h + 1] * std::sin(angle);
          // For length 8 with 5 columns, h = 0 and h = 4 count once with their imaginary parts
          // dropped, and h = 1 to 3 count twice.
          value += self ? coefficients[2 * h] * std::cos(angle) : 2.0 * term;
        }
        EXPECT_NEAR(real[r * realStride + x], value, 1e-13 * c.length) << where << ", x " << x;
      }
      // Doubles past n in each real row must not be written.
      for (size_t x = n; x < realStride; ++x) EXPECT_EQ(real[r * realStride + x], kUntouched) << where;
    }
  }
}

}  // namespace
