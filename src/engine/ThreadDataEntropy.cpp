// Entropy of a block's densities relative to its prior.
#include <cmath>

#include "engine/ThreadData.h"

void ThreadData::GeneralizedEntropy(bool positive, double* g, int first, int last, double& entropy, double& total,
                                    double a, double b, double c, EntropyGradient use) {
  // Stored values start from 0.0 + term, so they round as added ones do.
  const bool store = use == EntropyGradient::kStore;
  const double* x = positive ? varPlus_.p_ : varMinus_.p_;
  double* rho = positive ? rhoPlus_.p_ : rhoMinus_.p_;
  const double* tau = positive ? priorPlus_.data() : priorMinus_.data();
  const double sign = positive ? 1.0 : -1.0;
  double sumRho = 0.0, sumS = 0.0;
  if (c == 0.0) {
    // (rho/tau)^0 = 1 makes gamma = tau: the Shannon-type form without the
    // power and with one logarithm per voxel, in the same pass as rho.
    const double w = 1.0 - b;
    for (int i = first; i < last; ++i) {
      const double content = sign * x[i] * x[i];
      const double m = multiplicity_[static_cast<size_t>(i)];
      sumRho += content;
      const double r = content / m;
      rho[i] = r;
      const double gi = (store ? 0.0 : g[i]) + w * std::log(r / tau[i]);
      sumS += m * (gi * r);
      g[i] = gi + w;
    }
  } else {
    for (int i = first; i < last; ++i) {
      const double content = sign * x[i] * x[i];
      sumRho += content;
      rho[i] = content / multiplicity_[static_cast<size_t>(i)];
    }
    GeneralizedTerms(rho, tau, g, first, last, sumS, a, b, c, use);
  }
  const double channelTotal = positive ? f000Plus_ : f000Minus_;
  entropy += (channelTotal < 0 ? -1.0 : 1.0) * sumS;
  total += sumRho;
}

void ThreadData::GeneralizedTerms(const double* rho, const double* tau, double* g, int first, int last,
                                  double& sumS, double a, double b, double c, EntropyGradient use) const {
  const bool store = use == EntropyGradient::kStore;
  for (int i = first; i < last; ++i) {
    const double r = rho[i], t = tau[i];
    // gamma = tau ((1 - a) + a (rho/tau)^c): rho/tau > 0 in both channels, so
    // no power of a negative number is taken.
    const double k = std::pow(r / t, c);
    const double gamma = t * ((1.0 - a) + a * k);
    double gi = (store ? 0.0 : g[i]) + (1.0 - b) * std::log(r / gamma);
    sumS += multiplicity_[static_cast<size_t>(i)] * (gi * r + b * t * std::log(t / gamma));
    gi += (1.0 - b) - a * c * k * (t / gamma) * (b * t / r + (1.0 - b));
    g[i] = gi;
  }
}

void ThreadData::ShannonEntropy(int first, int last, double& entropyPlus, double& entropyMinus) const {
  // rho ln(rho/tau) tends to 0 with rho: an empty voxel adds nothing.
  auto channel = [this, first, last](const double* rho, const double* tau) {
    double s = 0.0;
    for (int i = first; i < last; ++i)
      if (rho[i] != 0.0) s += multiplicity_[static_cast<size_t>(i)] * rho[i] * std::log(rho[i] / tau[i]);
    return s;
  };
  if (f000Plus_ != 0.0) entropyPlus += -1.0 * channel(rhoPlus_.p_, priorPlus_.data());
  if (f000Minus_ != 0.0) entropyMinus += 1.0 * channel(rhoMinus_.p_, priorMinus_.data());
}
