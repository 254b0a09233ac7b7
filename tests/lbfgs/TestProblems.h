// Test functions and a callback harness for the minimiser tests. The
// harness keeps the evaluate protocol honest: value-only calls poison g with
// NaN (the minimiser must not read a gradient it did not ask for) and a
// gradient-only call must follow a value call at the same x.
#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "lbfgs/LbfgsMinimize.h"
#include "lbfgs/VectorXDMP.h"

namespace lbfgs_test {

struct Problem {
  virtual ~Problem() = default;
  virtual double Value(const std::vector<double>& x) const = 0;
  virtual void Gradient(const std::vector<double>& x, std::vector<double>& g) const = 0;
};

// 0.5 (x - c)'A(x - c) + shift with A tridiagonal (diagonal 2 + i mod 7,
// off-diagonal -1): positive definite, coupling neighbours across segment
// borders, and written around its minimiser c so that values near the
// minimum carry no cancellation.
struct Quadratic : Problem {
  explicit Quadratic(int n, double shiftValue = 0.0) : center(n), shift(shiftValue) {
    for (int i = 0; i < n; ++i) center[i] = 1.0 + std::sin(0.37 * i);
  }
  static double Diagonal(int i) { return 2.0 + i % 7; }
  // A (x - c), the gradient.
  void Gradient(const std::vector<double>& x, std::vector<double>& g) const override {
    const int n = static_cast<int>(x.size());
    for (int i = 0; i < n; ++i) {
      g[i] = Diagonal(i) * (x[i] - center[i]);
      if (i > 0) g[i] -= x[i - 1] - center[i - 1];
      if (i + 1 < n) g[i] -= x[i + 1] - center[i + 1];
    }
  }
  double Value(const std::vector<double>& x) const override {
    const int n = static_cast<int>(x.size());
    double f = 0.0;
    for (int i = 0; i < n; ++i) {
      double ae = Diagonal(i) * (x[i] - center[i]);
      if (i > 0) ae -= x[i - 1] - center[i - 1];
      if (i + 1 < n) ae -= x[i + 1] - center[i + 1];
      f += 0.5 * (x[i] - center[i]) * ae;
    }
    return f + shift;
  }
  std::vector<double> center;  // the minimiser
  double shift;                // the minimum
};

// The chained Rosenbrock function, minimum 0 at (1, ..., 1).
struct Rosenbrock : Problem {
  double Value(const std::vector<double>& x) const override {
    double f = 0.0;
    for (size_t i = 0; i + 1 < x.size(); ++i) {
      const double a = x[i + 1] - x[i] * x[i], c = 1.0 - x[i];
      f += 100.0 * a * a + c * c;
    }
    return f;
  }
  void Gradient(const std::vector<double>& x, std::vector<double>& g) const override {
    for (double& v : g) v = 0.0;
    for (size_t i = 0; i + 1 < x.size(); ++i) {
      const double a = x[i + 1] - x[i] * x[i];
      g[i] += -400.0 * x[i] * a - 2.0 * (1.0 - x[i]);
      g[i + 1] += 200.0 * a;
    }
  }
  static std::vector<double> Start(int n) {
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = i % 2 == 0 ? -1.2 : 1.0;
    return x;
  }
};

// Segment lengths summing to n: 1 piece is n; more pieces get unequal
// lengths (a short one of length 1 among them), largest last.
inline std::vector<int> UnequalSplit(int n, int pieces) {
  std::vector<int> lengths;
  int used = 0;
  for (int p = 0; p + 1 < pieces; ++p) {
    const int length = p == 1 ? 1 : 1 + (n * (p % 3 + 1)) / (4 * pieces);
    lengths.push_back(length);
    used += length;
  }
  lengths.push_back(n - used);
  return lengths;
}

// x and g as the engine builds them: x views memory owned by the caller
// (the blocks), g owns its segments.
struct SegmentedPoint {
  SegmentedPoint(const std::vector<double>& start, const std::vector<int>& lengths) : storage(start) {
    size_t offset = 0;
    for (int length : lengths) {
      x.AppendView(storage.data() + offset, length);
      g.AppendOwned(length);
      offset += length;
    }
  }
  std::vector<double> storage;
  VectorXDMP x, g;
};

// Callback instance: evaluates a Problem on flat copies (buffers allocated
// once), checks the step protocol and records the iterates.
struct Harness {
  Harness(const Problem& p, int n) : problem(p), flatX(n), flatG(n), valuedX(n) {}

  static double Evaluate(void* instance, const VectorXDMP& x, VectorXDMP& g, int, double step) {
    Harness& h = *static_cast<Harness*>(instance);
    x.CopyTo(h.flatX.data());
    ++h.evaluations;
    h.lastStep = step;
    double f = 0.0;
    if (step >= 0.0) {
      f = h.problem.Value(h.flatX);
      if (step > 0.0 && h.iterations >= h.poisonAfterIteration) f = std::numeric_limits<double>::quiet_NaN();
      h.valuedX = h.flatX;
    }
    if (step > 0.0) {
      for (int s = 0; s < g.SegmentCount(); ++s)
        for (int i = 0; i < g.SegmentLength(s); ++i) g.SegmentData(s)[i] = std::numeric_limits<double>::quiet_NaN();
    } else {
      if (step < 0.0 && h.flatX != h.valuedX) ++h.protocolErrors;
      h.problem.Gradient(h.flatX, h.flatG);
      g.CopyFrom(h.flatG.data());
    }
    return f;
  }

  static int Progress(void* instance, const VectorXDMP& x, const VectorXDMP&, double value, double, double, double,
                      int, int k, int) {
    Harness& h = *static_cast<Harness*>(instance);
    ++h.iterations;
    if (static_cast<int>(h.iterates.size()) < h.recordIterations) {
      h.iterates.emplace_back(x.Length());
      x.CopyTo(h.iterates.back().data());
    }
    h.lastValue = value;
    return k == h.stopAtIteration ? h.stopCode : 0;
  }

  int Minimize(SegmentedPoint& point, double& value, const LbfgsParameters& parameters) {
    return LbfgsMinimize(static_cast<int>(point.x.Length()), point.x, point.g, value, Evaluate, Progress, this,
                         parameters);
  }

  const Problem& problem;
  std::vector<double> flatX, flatG, valuedX;
  int evaluations = 0;
  int iterations = 0;  // over all calls
  int protocolErrors = 0;
  double lastStep = 0.0;
  double lastValue = 0.0;
  int recordIterations = 20;
  std::vector<std::vector<double>> iterates;
  int stopAtIteration = -1;  // k at which Progress returns stopCode
  int stopCode = 0;
  int poisonAfterIteration = std::numeric_limits<int>::max();  // trials give NaN from then on
};

inline LbfgsParameters DriverParameters() {
  LbfgsParameters p;
  p.historySize = 6;
  p.lineSearch = kLineSearchArmijo;
  return p;
}

}  // namespace lbfgs_test
