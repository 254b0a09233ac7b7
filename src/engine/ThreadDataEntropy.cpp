// Entropy of a block's densities relative to its prior. The logarithms of a
// piece of voxels are taken together (VectorMath.h) between a pass that
// gathers their arguments and one that uses them.
#include <algorithm>
#include <cmath>

#include "engine/ThreadData.h"
#include "engine/VectorMath.h"

void ThreadData::GeneralizedEntropy(bool positive, double* g, int first, int last, double& entropy, double& total,
                                    double a, double b, double c, EntropyGradient use) {
  // Stored values start from 0.0 + term, so they round as added ones do.
  const bool store = use == EntropyGradient::kStore;
  const double* x = positive ? varPlus_.p_ : varMinus_.p_;
  double* rho = positive ? rhoPlus_.p_ : rhoMinus_.p_;
  const double* tau = positive ? priorPlus_.data() : priorMinus_.data();
  const double sign = positive ? 1.0 : -1.0;
  const int* multiplicity = multiplicity_.data();
  double sumRho = 0.0, sumS = 0.0;
  if (c == 0.0) {
    // (rho/tau)^0 = 1 makes gamma = tau: the Shannon-type form without the
    // power and with one logarithm per voxel, in the same pass as rho.
    const double w = 1.0 - b;
    double rhoSum = 0.0, entropySum = 0.0;  // not escaping: kept in registers
    for (int start = first; start < last; start += kVectorMathChunk) {
      const int n = std::min(kVectorMathChunk, last - start);
      double logRatio[kVectorMathChunk];
      for (int k = 0; k < n; ++k) {
        const int i = start + k;
        const double content = sign * x[i] * x[i];
        rhoSum += content;
        rho[i] = content / multiplicity[i];
        logRatio[k] = rho[i] / tau[i];
      }
      VectorLog(logRatio, n);
      for (int k = 0; k < n; ++k) {
        const int i = start + k;
        const double gi = (store ? 0.0 : g[i]) + w * logRatio[k];
        entropySum += multiplicity[i] * (gi * rho[i]);
        g[i] = gi + w;
      }
    }
    sumRho = rhoSum;
    sumS = entropySum;
  } else {
    for (int i = first; i < last; ++i) {
      const double content = sign * x[i] * x[i];
      sumRho += content;
      rho[i] = content / multiplicity[i];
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
  const int* multiplicity = multiplicity_.data();
  double s = sumS;  // a local copy: the reference could alias g
  for (int start = first; start < last; start += kVectorMathChunk) {
    const int n = std::min(kVectorMathChunk, last - start);
    double power[kVectorMathChunk], logRhoRatio[kVectorMathChunk], logTauRatio[kVectorMathChunk];
    for (int k = 0; k < n; ++k) {
      const double r = rho[start + k], t = tau[start + k];
      // gamma = tau ((1 - a) + a (rho/tau)^c): rho/tau > 0 in both channels,
      // so no power of a negative number is taken.
      power[k] = std::pow(r / t, c);
      const double gamma = t * ((1.0 - a) + a * power[k]);
      logRhoRatio[k] = r / gamma;
      logTauRatio[k] = t / gamma;
    }
    VectorLog(logRhoRatio, n);
    VectorLog(logTauRatio, n);
    for (int k = 0; k < n; ++k) {
      const int i = start + k;
      const double r = rho[i], t = tau[i];
      const double gamma = t * ((1.0 - a) + a * power[k]);
      double gi = (store ? 0.0 : g[i]) + (1.0 - b) * logRhoRatio[k];
      s += multiplicity[i] * (gi * r + b * t * logTauRatio[k]);
      gi += (1.0 - b) - a * c * power[k] * (t / gamma) * (b * t / r + (1.0 - b));
      g[i] = gi;
    }
  }
  sumS = s;
}
