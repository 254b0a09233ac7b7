#include "lbfgs/PairProducts.h"

#include <cstddef>

#include "base/Assert.h"

void PairProducts::Resize(int history) {
  history_ = history;
  const std::size_t square = static_cast<std::size_t>(history) * static_cast<std::size_t>(history);
  sy_.assign(square, 0.0);
  yy_.assign(square, 0.0);
  sg_.assign(static_cast<std::size_t>(history), 0.0);
  yg_.assign(static_cast<std::size_t>(history), 0.0);
  alpha_.assign(static_cast<std::size_t>(history), 0.0);
  order_.assign(static_cast<std::size_t>(history), 0);
}

void PairProducts::RecordNewPair(int newest, int kept, const double* sums) {
  OSKA_ASSERT(newest >= 0 && newest < kept && kept <= history_, "src/lbfgs/PairProducts.cpp",
              "void PairProducts::RecordNewPair(int, int, const double*)");
  for (int i = 0; i < kept; ++i, sums += kPairSums) {
    sy_[Index(i, newest)] = sums[0];
    yy_[Index(i, newest)] = yy_[Index(newest, i)] = sums[1];
    sg_[i] = sums[2];
    yg_[i] = sums[3];
  }
}

void PairProducts::RecordGradient(int kept, const double* sums) {
  OSKA_ASSERT(kept >= 0 && kept <= history_, "src/lbfgs/PairProducts.cpp",
              "void PairProducts::RecordGradient(int, const double*)");
  for (int i = 0; i < kept; ++i, sums += kPairSums) {
    sg_[i] = sums[2];
    yg_[i] = sums[3];
  }
}

namespace {

// The recursion on products subtracts sums of products where the vector
// form subtracts vectors; it cancels more, so it runs in extended precision
// (the O(m^2) work here is small against one pass over the vectors).
using Wide = long double;

}  // namespace

double PairProducts::Direction(int newest, int kept, double* yCoefficients, double* sCoefficients) {
  OSKA_ASSERT(kept >= 1 && newest >= 0 && newest < kept && kept <= history_, "src/lbfgs/PairProducts.cpp",
              "double PairProducts::Direction(int, int, double*, double*)");
  // Slots from the oldest kept pair to the newest.
  for (int a = 0; a < kept; ++a) order_[a] = (newest - (kept - 1 - a) + 2 * history_) % history_;
  for (int a = 0; a < kept; ++a) yCoefficients[order_[a]] = sCoefficients[order_[a]] = 0.0;

  // q = g + sum a_j y_j, newest pair to oldest: alpha_j = s_j . q / s_j . y_j
  // needs s_j . y_l only for the newer pairs l already folded into q.
  for (int a = kept - 1; a >= 0; --a) {
    const int j = order_[a];
    Wide sq = sg_[j];
    for (int b = a + 1; b < kept; ++b) sq += Wide(yCoefficients[order_[b]]) * sy_[Index(j, order_[b])];
    alpha_[j] = static_cast<double>(sq / Ys(j));
    yCoefficients[j] = -alpha_[j];
  }

  // r = gamma q, then oldest pair to newest: r += (alpha_j - y_j . r / s_j . y_j) s_j,
  // where r holds s only of the older pairs.
  const double gamma = Ys(newest) / Yy(newest);
  for (int a = 0; a < kept; ++a) yCoefficients[order_[a]] *= gamma;
  for (int a = 0; a < kept; ++a) {
    const int j = order_[a];
    Wide yr = Wide(gamma) * yg_[j];
    for (int b = 0; b < kept; ++b) yr += Wide(yCoefficients[order_[b]]) * yy_[Index(j, order_[b])];
    for (int b = 0; b < a; ++b) yr += Wide(sCoefficients[order_[b]]) * sy_[Index(order_[b], j)];
    sCoefficients[j] = static_cast<double>(alpha_[j] - yr / Ys(j));
  }

  // d = -r.
  for (int a = 0; a < kept; ++a) {
    yCoefficients[order_[a]] = -yCoefficients[order_[a]];
    sCoefficients[order_[a]] = -sCoefficients[order_[a]];
  }
  return -gamma;
}
