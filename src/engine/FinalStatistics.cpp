// The close of an analysis: central moments, residual histogram, entropy
// gradient and its spread, the summary line and the result files.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/EngineState.h"
#include "engine/ResidualHistogram.h"
#include "run/Messages.h"

namespace {

inline double PowerOf(double e, int p) {
  double r = 1.0;
  for (int k = 0; k < p; ++k) r *= e;
  return r;
}

}  // namespace

void MEMEngineState::FinalStatistics() {
  if (timingCallback_ != nullptr && timingMark_ != nullptr && in_.memTimeMs != nullptr)
    timingCallback_(*timingMark_, *in_.memTimeMs);
  // The dual run, like ZSPA, keeps plain densities in the working arrays.
  const bool zspa = phaseAlgorithm_ == kAlgorithmZspa || phaseAlgorithm_ == kAlgorithmDual;
  ComputeCentralMoments();
  // Without isolated reflections the previous histogram stands.
  std::vector<std::pair<int, int>> bins = ResidualHistogram(NormalisedResiduals());
  if (!bins.empty()) residualHistogram_ = std::move(bins);

  // The entropy of the final densities comes from the evaluation L-BFGS
  // maximises, whichever algorithm ended: one sign and scale in the report.
  if (zspa) VariablesFromDensities();
  TransformEntropyGradient();
  ComputeGradientSpread();
  PrintError("<dCdF^2> = %f;    <dSdR^2> = %f %f    mu1 = %f %f\n", lambda1_ * dCdR_, gradientSpreadPlus_,
             gradientSpreadMinus_, multipliers_[1], multipliers_[2]);
  PublishResults();
  WriteResults();
}

// C_n = (sum over isolated reflections and groups of e^(n/2)) / (N (n-1)!!),
// e the squared normalised residual (a group's: that of its first member).
void MEMEngineState::ComputeCentralMoments() {
  const bool centric = in_.centricity == kCentrosymmetric;
  const double observations = refl_.isolatedCount + refl_.groupCount;
  double gaussian = 1.0;
  for (int i = 0; i < 8; ++i) {
    const int order = 2 * (i + 1), half = i + 1;
    gaussian *= (order - 1);
    momentOrders_[static_cast<size_t>(i)] = order;
    double sum = 0.0;
    for (int j = refl_.FirstIsolated(); j < refl_.FirstGrouped(); ++j) {
      const size_t u = static_cast<size_t>(j);
      sum += PowerOf(centric ? refl_.r3[u] : refl_.r3[u] + refl_.r4[u], half);
    }
    int member = refl_.FirstGrouped();
    for (int g = 0; g < refl_.groupCount; ++g) {
      const int size = refl_.groupSizes[static_cast<size_t>(g)];
      if (size > 0) sum += PowerOf(refl_.r3[static_cast<size_t>(member)], half);
      member += size;
    }
    centralMoments_[static_cast<size_t>(i)] = observations > 0 ? sum / (observations * gaussian) : 0.0;
  }
}

// (|Fo| - |Fc|) / sigma, or (Io - Ic) / sigma, of every isolated reflection.
std::vector<float> MEMEngineState::NormalisedResiduals() const {
  const bool intensity = in_.settings->intensityData_ != 0;
  std::vector<float> residuals;
  residuals.reserve(static_cast<size_t>(refl_.isolatedCount));
  for (int j = refl_.FirstIsolated(); j < refl_.FirstGrouped(); ++j) {
    const size_t u = static_cast<size_t>(j);
    const double r = intensity
                         ? (refl_.obsA[u] - refl_.calcA[u]) * refl_.invSigma[u]
                         : (std::hypot(refl_.obsA[u], refl_.obsB[u]) - std::hypot(refl_.calcA[u], refl_.calcB[u])) *
                               refl_.invSigma[u];
    residuals.push_back(static_cast<float>(r));
  }
  return residuals;
}

// The entropy gradient needs L-BFGS variables: x^2 = m rho per voxel.
void MEMEngineState::VariablesFromDensities() {
  ForEachBlock([&](int t) {
    ThreadData* block = threads_[static_cast<size_t>(t)];
    for (int i = 0; i < block->voxelCount_; ++i) {
      const double m = block->multiplicity_[static_cast<size_t>(i)];
      block->varPlus_.p_[i] = std::sqrt(std::fabs(m * block->rhoPlus_.p_[i]));
      block->varMinus_.p_[i] = std::sqrt(std::fabs(m * block->rhoMinus_.p_[i]));
    }
  });
}

// Root mean square over the cell of the entropy gradient less the channel's
// multiplier: how far the result is from a stationary point.
void MEMEngineState::ComputeGradientSpread() {
  const bool plus = in_.f000Plus != 0.0, minus = in_.f000Minus != 0.0;
  const int negativeBase = plus ? blockCount_ : 0;
  ForEachBlock([&](int t) {
    const ThreadData* block = threads_[static_cast<size_t>(t)];
    ForEachTileOfBlock(t, [&](int first, int last, double* sums) {
      double sp = 0.0, sm = 0.0;
      for (int i = first; i < last; ++i) {
        const double m = block->multiplicity_[static_cast<size_t>(i)];
        if (plus) {
          const double d = gradientSegments_[static_cast<size_t>(t)][i] - multipliers_[1];
          sp += m * d * d;
        }
        if (minus) {
          const double d = gradientSegments_[static_cast<size_t>(negativeBase + t)][i] - multipliers_[2];
          sm += m * d * d;
        }
      }
      sums[0] = sp;
      sums[1] = sm;
    });
  });
  const double voxels = static_cast<double>(cellVoxelCount_);
  gradientSpreadPlus_ = std::sqrt(SumVoxelTiles(0) / voxels);
  gradientSpreadMinus_ = std::sqrt(SumVoxelTiles(1) / voxels);
}
