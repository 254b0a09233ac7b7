// The constraint function wCONSTR with its derivatives per reflection, and
// the agreement statistics of every cycle.
#include <cmath>

#include "engine/EngineState.h"

namespace {

// e^p for a squared residual e and a whole power p >= 0.
inline double PowerOf(double e, int p) {
  double r = 1.0;
  for (int k = 0; k < p; ++k) r *= e;
  return r;
}

}  // namespace

double MEMEngineState::EvaluateConstraint(int /*cycle*/) {
  const MEMSettings& s = *in_.settings;
  const bool centric = in_.centricity == kCentrosymmetric;
  const int fitted = refl_.FittedCount();
  double* dA = refl_.dCdA.data();
  double* dB = refl_.dCdB.data();
  for (int j = 0; j < fitted; ++j) dA[j] = dB[j] = 0.0;

  const double devPlus = in_.f000Plus - calcPlus_, devMinus = in_.f000Minus - calcMinus_;
  double forbidden = 0.0;
  for (int j = 0; j < refl_.forbiddenCount; ++j) {
    const size_t u = static_cast<size_t>(j);
    forbidden += refl_.weight[u] * (refl_.calcA[u] * refl_.calcA[u] + refl_.calcB[u] * refl_.calcB[u]);
  }
  const double t0 = meanWeight_ * (devPlus * devPlus + devMinus * devMinus + forbidden);

  // Isolated reflections: residual fields and the two sums, per chunk.
  const int first = refl_.FirstIsolated();
  ForEachTile(refl_.isolatedCount, [&](long tile, long start, long length) {
    double sabs = 0.0, chi = 0.0;
    for (long k = start; k < start + length; ++k) {
      const size_t u = static_cast<size_t>(first + k);
      const double q = refl_.invSigma[u];
      const double da = refl_.obsA[u] - refl_.calcA[u];
      refl_.r1[u] = q * da;
      refl_.r3[u] = q * da * q * da;
      double abs2 = da * da;
      if (!centric) {
        const double db = refl_.obsB[u] - refl_.calcB[u];
        refl_.r2[u] = q * db;
        refl_.r4[u] = q * db * q * db;
        abs2 += db * db;
      }
      sabs += std::sqrt(abs2);
      chi += q * q * abs2;
    }
    tileSums_[static_cast<size_t>(tile * kTileSlots)] = sabs;
    tileSums_[static_cast<size_t>(tile * kTileSlots + 1)] = chi;
  });
  const double sabsF = SumTiles(refl_.isolatedCount, 0);
  conf_ = SumTiles(refl_.isolatedCount, 1);

  // Groups, in order.
  double sabsG = 0.0;
  cong_ = 0.0;
  int member = refl_.FirstGrouped();
  for (int g = 0; g < refl_.groupCount; ++g) {
    const size_t ug = static_cast<size_t>(g);
    const int size = refl_.groupSizes[ug];
    int mg = 0;
    double sum = 0.0;
    for (int j = member; j < member + size; ++j) {
      const size_t u = static_cast<size_t>(j);
      const int m = refl_.Multiplicity(j);
      mg += m;
      sum += s.intensityData_ ? m * refl_.calcA[u]
                              : m * (refl_.calcA[u] * refl_.calcA[u] + refl_.calcB[u] * refl_.calcB[u]);
    }
    refl_.groupMultiplicity[ug] = mg;
    const double calc = mg > 0 ? (s.intensityData_ ? sum / mg : std::sqrt(sum / mg)) : 0.0;
    refl_.groupCalc[ug] = calc;
    const double v = refl_.groupInvSigmas[ug];
    const double dg = refl_.groupValues[ug] - calc;
    for (int j = member; j < member + size; ++j) {
      refl_.r1[static_cast<size_t>(j)] = v * dg;
      refl_.r3[static_cast<size_t>(j)] = v * dg * v * dg;
    }
    sabsG += std::fabs(dg);
    cong_ += v * dg * v * dg;
    member += size;
  }

  const double observations = refl_.isolatedCount + refl_.groupCount;
  const double rfDenominator = sumFo_ + sumGobs_;
  const double wrfDenominator = sumFoSqQ_ + sumGobsSqV_;
  rf_ = rfDenominator != 0.0 ? (sabsF + sabsG) / rfDenominator : 0.0;
  wrf_ = wrfDenominator != 0.0 ? std::sqrt((conf_ + cong_) / wrfDenominator) : 0.0;
  constr_ = observations > 0 ? (conf_ + cong_) / observations : 0.0;

  // Generalized constraints of the orders with a positive fraction.
  double generalized = 0.0;
  for (int i = 0; i < 8; ++i) {
    if (!(s.weightCn_[static_cast<size_t>(i)] > 0.0) || observations <= 0) continue;
    const Constraint& con = constraints_[static_cast<size_t>(i)];
    const int n = con.order, half = n / 2;
    const double c = s.algorithm_ == kAlgorithmZspa ? s.weightCn_[static_cast<size_t>(i)] / PowerOf(constr_, i)
                                       : s.weightCn_[static_cast<size_t>(i)];
    const double D = observations * con.gaussianMoment;
    ForEachTile(refl_.isolatedCount, [&](long tile, long start, long length) {
      double term = 0.0;
      for (long k = start; k < start + length; ++k) {
        const size_t u = static_cast<size_t>(first + k);
        const double e = centric ? refl_.r3[u] : refl_.r3[u] + refl_.r4[u];
        const double u1 = c * refl_.weight[u] * PowerOf(e, half - 1) / D;
        term += u1 * e;
        const double q = refl_.invSigma[u];
        dA[u] -= n * q * u1 * refl_.r1[u];
        if (!centric) dB[u] -= n * q * u1 * refl_.r2[u];
      }
      tileSums_[static_cast<size_t>(tile * kTileSlots)] = term;
    });
    double term = SumTiles(refl_.isolatedCount, 0);
    member = refl_.FirstGrouped();
    for (int g = 0; g < refl_.groupCount; ++g) {
      const size_t ug = static_cast<size_t>(g);
      const int size = refl_.groupSizes[ug];
      if (size <= 0) continue;
      const size_t head = static_cast<size_t>(member);
      const double e = refl_.r3[head];
      const double ug1 = c * refl_.weight[head] * PowerOf(e, half - 1) / D;
      term += ug1 * e;
      const double mg = refl_.groupMultiplicity[ug];
      const double calc = refl_.groupCalc[ug];
      for (int j = member; j < member + size; ++j) {
        const size_t u = static_cast<size_t>(j);
        const double m = refl_.Multiplicity(j);
        const double q = refl_.invSigma[u];
        if (s.intensityData_) {
          dA[u] -= m * n * q * ug1 * refl_.r1[u] / mg;
        } else {
          const double tj = m * n * q * ug1 * refl_.r1[u] / (mg * calc);
          if (std::isfinite(tj)) {
            dA[u] -= tj * refl_.calcA[u];
            dB[u] -= tj * refl_.calcB[u];
          }
        }
      }
      member += size;
    }
    generalized += term;
  }
  wconstr_ = t0 + generalized;

  for (int j = 0; j < refl_.forbiddenCount; ++j) {
    const size_t u = static_cast<size_t>(j);
    dA[u] += 2.0 * refl_.calcA[u] * meanWeight_ * refl_.weight[u];
    if (!centric) dB[u] += 2.0 * refl_.calcB[u] * meanWeight_ * refl_.weight[u];
  }

  ForEachTile(fitted, [&](long tile, long start, long length) {
    double sum = 0.0;
    for (long j = start; j < start + length; ++j)
      sum += (dA[j] * dA[j] + (centric ? 0.0 : dB[j] * dB[j])) / refl_.Multiplicity(static_cast<int>(j));
    tileSums_[static_cast<size_t>(tile * kTileSlots)] = sum;
  });
  // The total's share is its derivative 2 meanWeight dev squared, like the
  // reflections' dC/dA: the norm then scales as 1/F(000) under a change of
  // units, which keeps lambda * <dC/dR> independent of the data's scale
  // (intensity data have totals of electrons squared).
  const double totalSlopePlus = 2.0 * meanWeight_ * devPlus, totalSlopeMinus = 2.0 * meanWeight_ * devMinus;
  dCdR_ = std::sqrt(totalSlopePlus * totalSlopePlus + totalSlopeMinus * totalSlopeMinus + SumTiles(fitted, 0));
  return generalized;
}
