/*
 * Writes the report's list of structure factors into an already open stream.
 * WriteStructureFactorList prints a banner, then one of two layouts, each walking the
 * ReflectionSet in the same order: the isolated reflections from FirstIsolated to FirstGrouped,
 * then the groups stored one after another from FirstGrouped with groupSizes giving each group's
 * length, then the indices from FittedCount to AllCount as unobserved or partially observed. RowOf
 * gathers every row's values and turns the stored inverse sigma and inverse d back into sigma and
 * d. The forbidden reflections, indices 0 up to forbiddenCount, come last under the intensity
 * heading whichever layout was chosen.
 */
#include "output/StructureFactorList.h"

#include <cmath>

#include "engine/ReflectionSet.h"

namespace {

// Fourteen right-aligned titles; HeadingI prints them above the isolated and unobserved blocks of
// MEM(I) and above the forbidden block of both layouts, so their widths must match those rows'
// formats.
const char* const kHeadingI = "%3s %3s %3s %12s %12s %12s %12s %10s %10s %3s %11s %12s %12s %10s\n";

void HeadingI(std::FILE* out) {
  std::fprintf(out, kHeadingI, "h", "k", "l", "|Fo|^2", "Io", "|Fc|^2", "Ic", "D/S(F)", "sigma(F)", "M", "Weight",
               "dS/dF(R)", "dS/dF(I)", "d");
}

// The per-reflection values every row draws on.
struct Row {
  const int* hkl;
  double obsA, obsB, calcA, calcB, sigma, weight, dR, dI, d;
  int m;
};

Row RowOf(const ReflectionSet& r, int j) {
  const size_t u = static_cast<size_t>(j);
  Row row;
  row.hkl = r.OwnIndices(j);
  row.obsA = r.obsA[u];
  row.obsB = r.obsB[u];
  row.calcA = r.calcA[u];
  row.calcB = r.calcB[u];
  row.sigma = 1.0 / r.invSigma[u];
  row.weight = r.weight[u];
  row.dR = r.dSdFR[u];
  row.dI = r.dSdFI[u];
  row.d = 1.0 / r.invD[u];
  row.m = r.Multiplicity(j);
  return row;
}

// Ic: |Fc|^2 on the scale of Io. A reflection measured as exactly zero has
// no scale between the two, so it shows the missing-value mark.
struct ScaledCalcText {
  char text[32];
};

// Ic = Io x |Fc|^2 / |Fo|^2, e.g. |Fo|^2 = 100, Io = 50, |Fc|^2 = 80 gives 40; the text is
// returned in a struct so the temporary lives until the fprintf that uses it has finished.
ScaledCalcText ScaledCalc(const Row& x) {
  ScaledCalcText out{};
  if (x.obsA != 0.0)
    std::snprintf(out.text, sizeof out.text, "%.6g", x.obsB * x.calcA / x.obsA);
  else
    std::snprintf(out.text, sizeof out.text, "%s", kMissingValue);
  return out;
}

// In this layout obsA is |Fo|^2 and obsB is Io, so D/S(F) is the intensity difference over sigma.
void WriteIntensityLayout(std::FILE* out, const ReflectionSet& r, double meanWeight) {
  HeadingI(out);
  for (int j = r.FirstIsolated(); j < r.FirstGrouped(); ++j) {
    const Row x = RowOf(r, j);
    std::fprintf(out, "%3d %3d %3d %12.6g %12.6g %12.6g %12s %10.5f %10.5g %3i %11.6g %12.4E %12.4E %10.5f\n",
                 x.hkl[0], x.hkl[1], x.hkl[2], x.obsA, x.obsB, x.calcA, ScaledCalc(x).text,
                 (x.obsA - x.calcA) / x.sigma, x.sigma, x.m, x.weight, x.dR, x.dI, x.d);
  }
  std::fprintf(out, "\n%3s %3s %3s %12s %12s %12s %12s %10s %10s %3s %11s %12s %12s %10s\n", "h", "k", "l", "Gobs",
               "|Fo|^2", "GMEM", "|Fc|^2", "D/S(F)", "sigma(G)", "M", "Weight", "dS/dF(R)", "dS/dF(I)", "d");
  // j keeps counting across all groups, so the group sizes must add up to the grouped block; only
  // a group's first member carries Gobs, GMEM and sigma(G), the others leave those columns blank.
  int j = r.FirstGrouped();
  for (int g = 0; g < r.groupCount; ++g) {
    const size_t ug = static_cast<size_t>(g);
    const int size = r.groupSizes[ug];
    for (int k = 0; k < size; ++k, ++j) {
      const Row x = RowOf(r, j);
      if (k == 0) {
        // groupInvSigmas 0.5 gives sigma(G) 2; Gobs 10 and GMEM 7 then print D/S(F) 1.5.
        const double sigmaG = 1.0 / r.groupInvSigmas[ug];
        std::fprintf(out, "%3d %3d %3d %12.6g %12.6g %12.6g %12.6g %10.5g %10.5g %3i %11.6g %12.4E %12.4E %10.5f\n",
                     x.hkl[0], x.hkl[1], x.hkl[2], r.groupValues[ug], x.obsA, r.groupCalc[ug], x.calcA,
                     (r.groupValues[ug] - r.groupCalc[ug]) / sigmaG, sigmaG, x.m, x.weight, x.dR, x.dI, x.d);
      } else {
        std::fprintf(out, "%3d %3d %3d %12s %12.6g %12s %12.6g %10s %10s %3i %11.6g %12.4E %12.4E %10.5f\n",
                     x.hkl[0], x.hkl[1], x.hkl[2], "", x.obsA, "", x.calcA, "", "", x.m, x.weight, x.dR, x.dI, x.d);
      }
    }
  }
  std::fprintf(out, "\nUnobserved or partially observed reflections.\n");
  HeadingI(out);
  // meanWeight 4 gives a threshold of 0.5; a meanWeight of 0 makes it infinite, so no reflection
  // without an observed value is listed.
  const double threshold = 1.0 / std::sqrt(meanWeight);
  // j is reused from the group loop and restarts at the first unfitted index.
  for (j = r.FittedCount(); j < r.AllCount(); ++j) {
    const Row x = RowOf(r, j);
    if (x.obsA > 0.0 && !std::isfinite(x.sigma)) {
      // Io = 0 in a .ffo file: an observed amplitude without an uncertainty.
      std::fprintf(out, "%3d %3d %3d %12.6g %12.6g %12.6g %12.6g %10s %10s %3i %11s %12s %12s %10.5f\n", x.hkl[0],
                   x.hkl[1], x.hkl[2], x.obsA, x.obsB, x.calcA, x.obsB * x.calcA / x.obsA, kMissingValue,
                   kMissingValue, x.m, "-", "-", "-", x.d);
    } else if (x.obsA > 0.0) {
      // Observed with a finite sigma but not fitted: weight and derivatives have no value and show
      // dashes.
      std::fprintf(out, "%3d %3d %3d %12.6g %12.6g %12.6g %12.6g %10.5f %10.5g %3i %11s %12s %12s %10.5f\n",
                   x.hkl[0], x.hkl[1], x.hkl[2], x.obsA, x.obsB, x.calcA, x.obsB * x.calcA / x.obsA,
                   (x.obsA - x.calcA) / x.sigma, x.sigma, x.m, "-", "-", "-", x.d);
    } else if (threshold < x.calcA) {
      // Not observed but above the threshold; a reflection matching none of the three branches
      // gets no row at all.
      std::fprintf(out, "%3d %3d %3d %12s %12s %12.6g %12s %10s %10s %3i %11s %12s %12s %10.5f\n", x.hkl[0],
                   x.hkl[1], x.hkl[2], "-", "-", x.calcA, "-", "-", "-", x.m, "-", "-", "-", x.d);
    }
  }
}

// Here obsA and obsB are the real and imaginary parts of Fobs, calcA and calcB those of FMEM.
void WriteStructureFactorLayout(std::FILE* out, const ReflectionSet& r) {
  std::fprintf(out, "%3s %3s %3s %12s %12s %12s %12s %10s %10s %3s %11s %14s %14s %10s\n", "h", "k", "l", "Fobs(R)",
               "Fobs(I)", "FMEM(R)", "FMEM(I)", "D/S(F)", "sigma(F)", "M", "Weight", "dS/dF(R)", "dS/dF(I)", "d");
  for (int j = r.FirstIsolated(); j < r.FirstGrouped(); ++j) {
    const Row x = RowOf(r, j);
    // Moduli, not parts, are compared: Fobs (3, 4) and FMEM (0, 4) give 5 - 4 = 1, and sigma 0.5
    // prints D/S(F) 2.
    const double difference = std::hypot(x.obsA, x.obsB) - std::hypot(x.calcA, x.calcB);
    std::fprintf(out, "%3d %3d %3d %12.6g %12.6g %12.6g %12.6g %10.5f %10.5g %3i %11.6g %14.5E %14.5E %10.5f\n",
                 x.hkl[0], x.hkl[1], x.hkl[2], x.obsA, x.obsB, x.calcA, x.calcB, difference / x.sigma, x.sigma, x.m,
                 x.weight, x.dR, x.dI, x.d);
  }
  std::fprintf(out, "\n%3s %3s %3s %12s %12s %12s %12s %10s %10s %3s %11s %14s %14s %10s\n", "h", "k", "l", "Gobs",
               "GMEM", "FMEM(R)", "FMEM(I)", "D/S(F)", "sigma(G)", "M", "Weight", "dS/dF(R)", "dS/dF(I)", "d");
  int j = r.FirstGrouped();
  for (int g = 0; g < r.groupCount; ++g) {
    const size_t ug = static_cast<size_t>(g);
    const int size = r.groupSizes[ug];
    for (int k = 0; k < size; ++k, ++j) {
      const Row x = RowOf(r, j);
      if (k == 0) {
        const double sigmaG = 1.0 / r.groupInvSigmas[ug];
        std::fprintf(out, "%3d %3d %3d %12.6g %12.6g %12.6g %12.6g %10.5g %10.5g %3i %11.6g %14.5E %14.5E %10.5f\n",
                     x.hkl[0], x.hkl[1], x.hkl[2], r.groupValues[ug], r.groupCalc[ug], x.calcA, x.calcB,
                     (r.groupValues[ug] - r.groupCalc[ug]) / sigmaG, sigmaG, x.m, x.weight, x.dR, x.dI, x.d);
      } else {
        std::fprintf(out, "%3d %3d %3d %12s %12s %12.6g %12.6g %10s %10s %3i %11.6g %14.5E %14.5E %10.5f\n",
                     x.hkl[0], x.hkl[1], x.hkl[2], "", "", x.calcA, x.calcB, "", "", x.m, x.weight, x.dR, x.dI,
                     x.d);
      }
    }
  }
  std::fprintf(out, "\nUnobserved or partially observed reflections.\n");
  std::fprintf(out, "%3s %3s %3s %12s %12s %12s %12s %10s %10s\n", "h", "k", "l", "Fobs(R)", "Fobs(I)", "FMEM(R)",
               "FMEM(I)", "D/S(F)", "sigma(F)");
  for (j = r.FittedCount(); j < r.AllCount(); ++j) {
    const Row x = RowOf(r, j);
    // A reflection without any observed value shows dashes where there is
    // nothing to show.
    if (x.obsA == 0.0 && x.obsB == 0.0) {
      std::fprintf(out, "%3d %3d %3d %12.6s %12.6s %12.6g %12.6g %10s %10.5s\n", x.hkl[0], x.hkl[1], x.hkl[2], "-",
                   "-", x.calcA, x.calcB, "-", "-");
    } else if (!std::isfinite(x.sigma)) {
      // An observed value without a finite sigma shows the missing-value mark in the sigma column.
      std::fprintf(out, "%3d %3d %3d %12.6g %12.6g %12.6g %12.6g %10s %10s\n", x.hkl[0], x.hkl[1], x.hkl[2], x.obsA,
                   x.obsB, x.calcA, x.calcB, "-", kMissingValue);
    } else {
      std::fprintf(out, "%3d %3d %3d %12.6g %12.6g %12.6g %12.6g %10s %10.5f\n", x.hkl[0], x.hkl[1], x.hkl[2],
                   x.obsA, x.obsB, x.calcA, x.calcB, "-", x.sigma);
    }
  }
}

}  // namespace

void WriteStructureFactorList(std::FILE* out, const ReflectionSet& r, bool intensityData, double meanWeight) {
  std::fprintf(out, " ************************* List of structure factors ************************ \n");
  if (intensityData) {
    WriteIntensityLayout(out, r, meanWeight);
  } else {
    WriteStructureFactorLayout(out, r);
  }
  std::fprintf(out, "\n");
  if (r.forbiddenCount > 0) {
    std::fprintf(out, "Forbidden reflections.\n");
    // The intensity heading is used for both layouts, so these rows follow its column widths.
    HeadingI(out);
    for (int j = 0; j < r.forbiddenCount; ++j) {
      const Row x = RowOf(r, j);
      std::fprintf(out, "%3d %3d %3d %12s %12s %12.6g %12.6g %10s %10s %3i %11s %12s %12s %10.5f\n", x.hkl[0],
                   x.hkl[1], x.hkl[2], "-", "-", x.calcA, x.calcB, "-", "-", x.m, "-", "-", "-", x.d);
    }
    std::fprintf(out, "\n");
  }
}
