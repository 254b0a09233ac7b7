// The array exp and log of the per-voxel passes: accuracy against long
// double over the arguments the engine meets, the edge values the scalar
// functions give, and values that do not depend on where an element stands.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/VectorMath.h"

namespace {

// Promised bound; SLEEF's functions and glibc's keep within 1.0 ulp.
constexpr double kMaxUlp = 1.0;

// Error of `value` in units of the last place of the double nearest to
// `exact`, subnormal spacing included.
double UlpError(double value, long double exact) {
  const double nearest = static_cast<double>(exact);
  const int exponent = std::max(std::ilogb(nearest), DBL_MIN_EXP - 1);
  const long double ulp = std::ldexp(1.0L, exponent - (DBL_MANT_DIG - 1));
  return static_cast<double>(std::fabs(static_cast<long double>(value) - exact) / ulp);
}

struct Range {
  const char* name;
  double low, high;
  bool logarithmic;  // sample log-uniformly (positive ranges only)
};

std::vector<double> Sample(const Range& range, int count) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> values(static_cast<size_t>(count));
  for (double& v : values) {
    const double u = unit(random);
    v = range.logarithmic ? std::exp(std::log(range.low) + u * (std::log(range.high) - std::log(range.low)))
                          : range.low + u * (range.high - range.low);
  }
  return values;
}

template <class Vector, class Exact>
double WorstUlp(const Range& range, Vector vectorFunction, Exact exact) {
  std::vector<double> values = Sample(range, 50000);
  std::vector<double> results = values;
  vectorFunction(results.data(), static_cast<int>(results.size()));
  double worst = 0.0;
  for (size_t k = 0; k < values.size(); ++k) worst = std::max(worst, UlpError(results[k], exact(values[k])));
  return worst;
}

TEST(VectorMathTest, ExpWithinBoundOverTheEngineRange) {
  const Range ranges[] = {
      {"subnormal results", -745.0, -708.5, false},
      {"small results", -708.5, -20.0, false},
      {"near zero", -1.0, 1.0, false},
      {"tiny arguments", 1e-300, 1e-6, true},
      {"large results", 20.0, 709.7, false},
  };
  for (const Range& range : ranges) {
    const double worst = WorstUlp(range, VectorExp, [](double x) { return std::exp(static_cast<long double>(x)); });
    EXPECT_LE(worst, kMaxUlp) << range.name << " (" << VectorMathBackend() << ")";
  }
}

TEST(VectorMathTest, LogWithinBoundOverTheEngineRange) {
  const Range ranges[] = {
      {"subnormal", 4.9e-324, 2.2e-308, true}, {"tiny", 2.3e-308, 1e-20, true},  {"below one", 1e-20, 0.99, true},
      {"close to one", 0.99, 1.01, false},     {"above one", 1.01, 1e300, true},
  };
  for (const Range& range : ranges) {
    const double worst = WorstUlp(range, VectorLog, [](double x) { return std::log(static_cast<long double>(x)); });
    EXPECT_LE(worst, kMaxUlp) << range.name << " (" << VectorMathBackend() << ")";
  }
}

// Where the scalar functions give 0, an infinity, NaN or an exact value,
// the array functions give the same.
TEST(VectorMathTest, EdgeValuesAsTheScalarFunctions) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> expArguments = {-inf, -1e300, -1000.0, -745.2, -745.1, -0.0,
                                            0.0,  709.78, 709.79,  1000.0, inf,    nan};
  const std::vector<double> logArguments = {0.0,     -0.0, 4.9e-324, DBL_MIN / 3, DBL_MIN, 1.0,
                                            DBL_MAX, inf,  -1e-300,  -1.0,        -inf,    nan};
  auto check = [](std::vector<double> values, void (*vectorFunction)(double*, int), double (*scalar)(double)) {
    std::vector<double> results = values;
    vectorFunction(results.data(), static_cast<int>(results.size()));
    for (size_t k = 0; k < values.size(); ++k) {
      const double want = scalar(values[k]);
      SCOPED_TRACE(values[k]);
      EXPECT_EQ(std::isnan(results[k]), std::isnan(want));
      EXPECT_EQ(std::isinf(results[k]), std::isinf(want));
      if (want == 0.0 || std::isinf(want) || want == 1.0) {
        EXPECT_EQ(results[k], want);
      } else if (std::isfinite(want)) {
        EXPECT_LE(UlpError(results[k], want), kMaxUlp);
      }
    }
  };
  check(expArguments, VectorExp, [](double x) { return std::exp(x); });
  check(logArguments, VectorLog, [](double x) { return std::log(x); });
}

// The engine splits the voxels among threads at places that depend on the
// thread count: a value must not depend on the call it was part of, tails
// of every length included.
TEST(VectorMathTest, ValueDoesNotDependOnPositionInTheCall) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> argument(-700.0, 700.0);
  std::vector<double> values(1001);
  for (double& v : values) v = argument(random);
  for (auto function : {VectorExp, VectorLog}) {
    std::vector<double> input = values;
    if (function == VectorLog)
      for (double& v : input) v = std::exp(v);
    std::vector<double> whole = input;
    function(whole.data(), static_cast<int>(whole.size()));
    for (int piece : {1, 2, 3, 5, 7, 9, 255}) {
      std::vector<double> pieces = input;
      for (int start = 0; start < static_cast<int>(pieces.size()); start += piece)
        function(pieces.data() + start, std::min(piece, static_cast<int>(pieces.size()) - start));
      EXPECT_EQ(0, std::memcmp(whole.data(), pieces.data(), whole.size() * sizeof(double)))
          << "pieces of " << piece;
    }
  }
}

}  // namespace
