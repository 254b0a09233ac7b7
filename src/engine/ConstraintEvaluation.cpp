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
  const int fitted = refl_.FittedCount();
  for (int j = 0; j < fitted; ++j) refl_.dCdA[static_cast<size_t>(j)] = refl_.dCdB[static_cast<size_t>(j)] = 0.0;

  const double devPlus = in_.f000Plus - calcPlus_, devMinus = in_.f000Minus - calcMinus_;
  const double t0 = NormalisationAndForbiddenTerm(devPlus, devMinus);
  const double sabsF = IsolatedResiduals();
  const double sabsG = GroupResiduals();
  AgreementStatistics(sabsF, sabsG);

  double generalized = 0.0;
  for (int i = 0; i < static_cast<int>(in_.settings->weightCn_.size()); ++i)
    generalized += GeneralizedConstraintTerm(i);
  wconstr_ = t0 + generalized;

  AddForbiddenDerivatives();
  ComputeConstraintSlope(devPlus, devMinus);
  return generalized;
}

// T0 = meanWeight ((F+(000) - total+)^2 + (F-(000) - total-)^2
//                  + sum over forbidden reflections of W (A^2 + B^2)).
double MEMEngineState::NormalisationAndForbiddenTerm(double devPlus, double devMinus) const {
  double forbidden = 0.0;
  for (int j = 0; j < refl_.forbiddenCount; ++j) {
    const size_t u = static_cast<size_t>(j);
    forbidden += refl_.weight[u] * (refl_.calcA[u] * refl_.calcA[u] + refl_.calcB[u] * refl_.calcB[u]);
  }
  return meanWeight_ * (devPlus * devPlus + devMinus * devMinus + forbidden);
}

// Residual fields of the isolated reflections; sets CONF and returns the sum
// of |Fo - Fc|.
double MEMEngineState::IsolatedResiduals() {
  const bool centric = in_.centricity == kCentrosymmetric;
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
  conf_ = SumTiles(refl_.isolatedCount, 1);
  return SumTiles(refl_.isolatedCount, 0);
}

// Calculated group values and the members' residual fields, group by group in
// order; sets CONG and returns the sum of |Gobs - Gcalc|.
double MEMEngineState::GroupResiduals() {
  const bool intensity = in_.settings->intensityData_ != 0;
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
      sum +=
          intensity ? m * refl_.calcA[u] : m * (refl_.calcA[u] * refl_.calcA[u] + refl_.calcB[u] * refl_.calcB[u]);
    }
    refl_.groupMultiplicity[ug] = mg;
    const double calc = mg > 0 ? (intensity ? sum / mg : std::sqrt(sum / mg)) : 0.0;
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
  return sabsG;
}

void MEMEngineState::AgreementStatistics(double sabsF, double sabsG) {
  const double observations = ObservationCount();
  const double rfDenominator = sumFo_ + sumGobs_;
  const double wrfDenominator = sumFoSqQ_ + sumGobsSqV_;
  rf_ = rfDenominator != 0.0 ? (sabsF + sabsG) / rfDenominator : 0.0;
  wrf_ = wrfDenominator != 0.0 ? std::sqrt((conf_ + cong_) / wrfDenominator) : 0.0;
  constr_ = observations > 0 ? (conf_ + cong_) / observations : 0.0;
}

// The generalized constraint of order n = 2(i + 1), over the N independent
// observations (isolated reflections and groups), with e = (q |Fo - Fc|)^2:
//
//   T_n = sum over observations of c W e^(n/2) / (N (n - 1)!!)
//
// c is the fraction weightCn_[i], divided by CONSTR^i under ZSPA. Its
// derivatives are added to dC/dA and dC/dB; orders with no positive fraction
// give 0 and leave them alone.
double MEMEngineState::GeneralizedConstraintTerm(int i) {
  const MEMSettings& s = *in_.settings;
  const double fraction = s.weightCn_[static_cast<size_t>(i)];
  const double observations = ObservationCount();
  if (!(fraction > 0.0) || observations <= 0) return 0.0;
  const Constraint& con = constraints_[static_cast<size_t>(i)];
  const double c = phaseAlgorithm_ == kAlgorithmZspa ? fraction / PowerOf(constr_, i) : fraction;
  const double D = observations * con.gaussianMoment;
  const double isolated = IsolatedConstraintTerm(con.order, c, D);
  return AddGroupConstraintTerm(con.order, c, D, isolated);
}

// Isolated reflections' share of T_n, with u = c W e^(n/2 - 1) / D:
// dC/dA -= n q u r1 and, for acentric data, dC/dB -= n q u r2.
double MEMEngineState::IsolatedConstraintTerm(int n, double c, double D) {
  const bool centric = in_.centricity == kCentrosymmetric;
  const int half = n / 2;
  const int first = refl_.FirstIsolated();
  double* dA = refl_.dCdA.data();
  double* dB = refl_.dCdB.data();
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
  return SumTiles(refl_.isolatedCount, 0);
}

// Adds the groups' share of T_n to `term`, e and W taken from the first member. A member's
// derivative goes through the group value: Gcalc = sum M_j A_j / M_g for
// intensities, sqrt(sum M_j (A_j^2 + B_j^2) / M_g) for amplitudes (skipped
// where it is not finite, as for Gcalc = 0).
double MEMEngineState::AddGroupConstraintTerm(int n, double c, double D, double term) {
  const bool intensity = in_.settings->intensityData_ != 0;
  const int half = n / 2;
  double* dA = refl_.dCdA.data();
  double* dB = refl_.dCdB.data();
  int member = refl_.FirstGrouped();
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
      if (intensity) {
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
  return term;
}

void MEMEngineState::AddForbiddenDerivatives() {
  const bool centric = in_.centricity == kCentrosymmetric;
  for (int j = 0; j < refl_.forbiddenCount; ++j) {
    const size_t u = static_cast<size_t>(j);
    refl_.dCdA[u] += 2.0 * refl_.calcA[u] * meanWeight_ * refl_.weight[u];
    if (!centric) refl_.dCdB[u] += 2.0 * refl_.calcB[u] * meanWeight_ * refl_.weight[u];
  }
}

// <dC/dR> from the channel totals' slopes and the reflections' dC/dA, dC/dB.
void MEMEngineState::ComputeConstraintSlope(double devPlus, double devMinus) {
  const bool centric = in_.centricity == kCentrosymmetric;
  const int fitted = refl_.FittedCount();
  const double* dA = refl_.dCdA.data();
  const double* dB = refl_.dCdB.data();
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
}
