/*
 * Writes the text report of a density analysis. WriteAnalysisReport opens the file through
 * WholeFile and prints the settings block once. For each channel it then prints the noise level,
 * maxima, basins and bond critical points, followed by the notes and written files, and returns
 * the result of Commit. The printers only read the AnalysisSummary and ChannelAnalysis. A ± column
 * appears only when the channel's member count is positive, and each header then adds blank room
 * of the same width so the columns stay aligned.
 */
#include "analysis/AnalysisReport.h"

#include <cmath>
#include <cstdio>

#include "output/WholeFile.h"

#include "analysis/ChargeBalance.h"
#include "analysis/CleanNumbers.h"

namespace {

// " +- sigma" beside a value when the members estimated it.
void PrintSigma(std::FILE* out, bool withSigma, double sigma) {
  if (!withSigma) return;
  // A NaN sigma prints "?" in the same 9-character field, so the row keeps its width.
  if (std::isnan(sigma)) {
    std::fprintf(out, " +- %-9s", "?");
  } else {
    std::fprintf(out, " +- %-9.3g", sigma);
  }
}

void PrintGridError(std::FILE* out, double error) {
  if (std::isnan(error)) {
    // A missing grid error leaves an empty field 11 characters wide.
    std::fprintf(out, " %11s", "");
  } else {
    std::fprintf(out, " %11.2g", error);
  }
}

void PrintMembers(std::FILE* out, const AnalysisSummary& s) {
  const MemberSummary& m = s.members;
  // The block is printed only when members were requested. The per-analysis time divides only by a
  // positive count, so zero members print 0.00 s each.
  if (m.requested <= 0) return;
  std::fprintf(out,
               "Sigmas:    +- is the standard deviation over %d analyses (of %d asked for, %.1f s in all,\n"
               "           %.2f s each), each on observations drawn from their uncertainties (normal,\n"
               "           seed %llu) and started from the solution",
               m.members, m.requested, m.seconds, m.members > 0 ? m.seconds / m.members : 0.0, m.seed);
  if (m.unconverged > 0) std::fprintf(out, "; %d of them did not reach the fit's target", m.unconverged);
  std::fprintf(out, "\n");
  if (!m.sigmaFile.empty())
    std::fprintf(out, "           the densities' standard deviation: %s\n", m.sigmaFile.c_str());
}

// What each profile file samples, so that the CSV files can be read alone.
void PrintProfiles(std::FILE* out, const AnalysisOptions& o) {
  for (size_t k = 0; k < o.lines.size(); ++k) {
    const AnalysisLine& l = o.lines[k];
    // Lines are numbered from 1 in the report.
    std::fprintf(out,
                 "Line %zu:    %d points evenly from (%.6g, %.6g, %.6g) to (%.6g, %.6g, %.6g) (fractional);\n"
                 "           distance in A from the first point\n",
                 k + 1, l.points, l.from[0], l.from[1], l.from[2], l.to[0], l.to[1], l.to[2]);
  }
  for (size_t k = 0; k < o.sections.size(); ++k) {
    const AnalysisSection& c = o.sections[k];
    std::fprintf(out,
                 "Section %zu: the plane through (%.6g, %.6g, %.6g), (%.6g, %.6g, %.6g), (%.6g, %.6g, %.6g)\n"
                 "           (fractional); u (A) from the first point towards the second, v (A) perpendicular\n"
                 "           to it in the plane towards the third; %d points along the longer side\n",
                 k + 1, c.origin[0], c.origin[1], c.origin[2], c.along[0], c.along[1], c.along[2], c.across[0],
                 c.across[1], c.across[2], c.points);
  }
}

void PrintSettings(std::FILE* out, const AnalysisSummary& s) {
  // A grid must be set in the summary, because it is dereferenced unchecked.
  const DensityGrid& g = *s.grid;
  const double* c = g.geometry.cell;
  std::fprintf(out, "OSKA density analysis\n\n");
  std::fprintf(out, "Density:   %s\n", s.source.c_str());
  if (!s.title.empty()) std::fprintf(out, "Title:     %s\n", s.title.c_str());
  std::fprintf(out, "Cell:      %.5f %.5f %.5f  %.4f %.4f %.4f  (volume %.4f A^3)\n", c[0], c[1], c[2], c[3], c[4],
               c[5], g.geometry.volume);
  std::fprintf(out, "Grid:      %d x %d x %d (largest spacing %.4f A), %zu symmetry operations\n", g.n[0], g.n[1],
               g.n[2], g.LargestSpacing(), g.operations.size());
  std::fprintf(out, "Model:     %s\n", s.modelPath.empty() ? "none (maxima are numbered)" : s.modelPath.c_str());
  std::fprintf(out,
               "Units:     densities in %s, basin contents in %s, volumes in A^3, distances in A,\n"
               "           coordinates fractional, curvatures and Laplacian in %s/A^2\n",
               s.unit.c_str(), s.contentUnit.c_str(), s.unit.c_str());
  if (s.options.thresholdRelative) {
    // A relative threshold is stored as a fraction and printed as a percentage: 0.05 prints "5 %".
    std::fprintf(out, "Threshold: %g %% of the highest maximum\n", 100.0 * s.options.threshold);
  } else {
    std::fprintf(out, "Threshold: %g %s\n", s.options.threshold, s.unit.c_str());
  }
  std::fprintf(out, "Bonds:     critical points searched between maxima at most %.3f A apart\n", s.options.bondMax);
  PrintProfiles(out, s.options);
  std::fprintf(
      out,
      "Methods:   maxima refined by a quadratic fit to the logarithm of the 27 nearest values;\n"
      "           basins by the %s;\n"
      "           critical points by Newton steps on the periodic tricubic B-spline interpolant\n"
      "           (M. Unser, IEEE Signal Process. Mag. 16(6), 22 (1999)), which also gives the profiles.\n",
      s.options.method == BasinMethod::kNearGrid
          ? "near-grid steepest ascent of W. Tang, E. Sanville, G. Henkelman,\n"
            "           J. Phys.: Condens. Matter 21, 084204 (2009)"
          : "on-grid steepest ascent");
  PrintMembers(out, s);
}

void PrintMaxima(std::FILE* out, const AnalysisSummary& s, const ChannelAnalysis& ch) {
  // The threshold and highest value are printed multiplied by ch.sign. A channel with sign -1 and
  // threshold 0.2 prints -0.2.
  std::fprintf(out, "\nMaxima above %.6g %s (highest %.6g; %zu maxima on the grid in all)\n",
               ch.sign * ch.threshold, s.unit.c_str(), ch.sign * ch.highest, ch.gridMaxima);
  if (ch.maxima.empty()) {
    // With no maximum above the threshold, the header row is skipped as well.
    std::fprintf(out, "  No maximum reaches the threshold; the table is empty.\n");
    return;
  }
  const bool sigma = ch.members > 0;
  // Thirteen blanks match the width of " +- " plus the 9-character sigma field.
  std::fprintf(out, "  %-8s %10s %10s %10s %12s%s %5s  %-8s %8s\n", "label", "x", "y", "z", "height",
               sigma ? "             " : "", "mult", "nearest", "distance");
  for (const UniqueMaximum& m : ch.maxima) {
    std::fprintf(out, "  %-8s %10.6f %10.6f %10.6f %12.6g", m.label.c_str(), CleanFraction(m.fract[0]),
                 CleanFraction(m.fract[1]), CleanFraction(m.fract[2]), m.height);
    PrintSigma(out, sigma, m.heightSigma);
    std::fprintf(out, " %5d", m.multiplicity);
    // The noise mark goes at the end of the row, after the nearest-atom columns when they are
    // present.
    const char* mark = m.belowNoise ? "  (below the noise level)" : "";
    if (m.nearestAtom.empty()) {
      std::fprintf(out, "%s\n", mark);
    } else {
      std::fprintf(out, "  %-8s %8.4f%s\n", m.nearestAtom.c_str(), m.distance, mark);
    }
  }
}

void PrintNoiseLevel(std::FILE* out, const AnalysisSummary& s, const ChannelAnalysis& ch) {
  if (std::isnan(ch.noiseLevel)) {
    // A NaN noise level means there are no residuals to derive it from.
    std::fprintf(out, "\nNoise level: none (a density file alone carries no residuals): no point is tested.\n");
    return;
  }
  std::fprintf(out,
               "\nNoise level: %.4g %s, %s; maxima below it are marked, critical points below it are not\n"
               "listed as bonds.\n",
               ch.noiseLevel, s.unit.c_str(), ch.noiseSource.c_str());
}

// Critical points whose density the noise level hides: not bonds.
void PrintWeakPoints(std::FILE* out, const ChannelAnalysis& ch) {
  if (ch.weakPoints.empty()) return;
  std::fprintf(out, "  %zu critical points below the noise level, not listed as bonds:\n", ch.weakPoints.size());
  for (const BondPoint& b : ch.weakPoints)
    std::fprintf(out, "    %-8s %-8s %8.4f %10.6f %10.6f %10.6f %12.6g\n", b.from.c_str(), b.to.c_str(), b.distance,
                 CleanFraction(b.point.fract[0]), CleanFraction(b.point.fract[1]), CleanFraction(b.point.fract[2]),
                 b.point.density);
}

// What the charge column means and what its sum leaves out.
void PrintChargeBalance(std::FILE* out, const AnalysisSummary& s, const ChannelAnalysis& ch) {
  // BalanceCharges derives every sum printed here. This block is reached only with charges enabled
  // and model atoms present.
  const ChargeBalance b = BalanceCharges(ch, s.options);
  std::fprintf(out,
               "  Charge: Z x occupancy of the atom minus the content of its basin (e); over all %s of the\n"
               "  cell the charges sum to %.4f e. Assigned to no atom: %zu non-nuclear maxima holding %.4f e,\n"
               "  other basins %.4f e; the model's atoms hold %.4f e of F(000) = %.4f e. The charges add up\n"
               "  to zero only when those hold nothing and the model's atoms hold F(000).\n",
               "atom basins", CleanZero(b.chargeSum, 4), b.nonNuclearSites, b.nonNuclearContent, b.otherContent,
               b.modelElectrons, ch.total);
  const std::string warning = UnassignedWarning(ch, s.options, s.contentUnit);
  // The warning line is printed only when UnassignedWarning returns text.
  if (!warning.empty()) std::fprintf(out, "  Warning: %s\n", warning.c_str());
}

void PrintBasins(std::FILE* out, const AnalysisSummary& s, const ChannelAnalysis& ch) {
  std::fprintf(out,
               "\nAtomic basins (zero-flux partition; one line per unique maximum, mean of its equivalents)\n");
  const bool sigma = ch.members > 0;
  const bool withModel = !s.options.atoms.empty();
  std::fprintf(out, "  %-8s %14s%s %12s %10s %6s %12s\n", "label", s.contentUnit.c_str(),
               sigma ? "             " : "", "volume", "charge", "basins", "spread");
  double reported = 0.0;
  for (const UniqueMaximum& m : ch.maxima) {
    std::fprintf(out, "  %-8s %14.6f", m.label.c_str(), CleanZero(m.content, 6));
    PrintSigma(out, sigma, m.contentSigma);
    std::fprintf(out, " %12.4f ", m.volume);
    if (m.hasCharge) {
      std::fprintf(out, "%10.4f", CleanZero(m.charge, 4));
    } else {
      std::fprintf(out, "%10s", "");
    }
    std::fprintf(out, " %6zu %12.3g", m.basins.size(), m.contentSpread);
    if (std::string(MaximumKind(m)) == "non-nuclear") std::fprintf(out, "   (non-nuclear maximum)");
    std::fprintf(out, "\n");
    // A unique maximum's content is the mean over its equivalents, so each is scaled back by its
    // basin count. For example, 2.5 over 4 basins adds 10.
    reported += m.content * static_cast<double>(m.basins.size());
  }
  // The partial-match note is printed only in a report with sigmas.
  if (sigma && ch.partlyMatched > 0)
    std::fprintf(out, "  %zu maxima had no match in some members: their +- counts the members that had one.\n",
                 ch.partlyMatched);
  if (ch.otherBasins > 0)
    std::fprintf(out, "  %-8s %14.6f %12.4f %10s %6zu   (maxima below the threshold)\n", "other", ch.otherContent,
                 ch.otherVolume, "", ch.otherBasins);
  // A zero cell content gives a relative difference of 0 instead of a division by zero. For
  // example, basinTotal 99 and total 100 give 1.00e-02.
  const double relative = ch.total != 0.0 ? std::fabs(ch.basinTotal - ch.total) / std::fabs(ch.total) : 0.0;
  std::fprintf(out, "  Sum over all basins of the cell: %.6f %s\n", ch.basinTotal, s.contentUnit.c_str());
  std::fprintf(out, "  Content of the cell (F(000)):    %.6f %s (relative difference %.2e)\n", ch.total,
               s.contentUnit.c_str(), relative);
  std::fprintf(out, "  Reported sites x their basins:   %.6f, other basins %.6f\n", reported, ch.otherContent);
  if (s.options.method == BasinMethod::kNearGrid) {
    // The refinement passes are reported only for the near-grid method. No voxel moved in the last
    // pass means converged.
    if (ch.lastPassChanges == 0) {
      std::fprintf(out, "  Edge refinement passes: %d (converged: the last pass moved no voxel)\n",
                   ch.refinementPasses);
    } else {
      std::fprintf(out, "  Edge refinement passes: %d (not converged: the last pass still moved %zu voxels)\n",
                   ch.refinementPasses, ch.lastPassChanges);
    }
  }
  if (s.options.charges && withModel) PrintChargeBalance(out, s, ch);
}

void PrintBonds(std::FILE* out, const AnalysisSummary& s, const ChannelAnalysis& ch) {
  // The negative channel's saddles between maxima of its magnitude are
  // (3,+1) points of the signed density.
  if (ch.sign < 0.0) {
    // For the negative channel, the heading says that the curvatures are those of the signed
    // density.
    std::fprintf(out,
                 "\nBond critical points of the magnitude: (3,+1) points of the signed density (curvatures of the\n"
                 "signed density, l1 <= l2 <= l3 in %s/A^2: one negative, two positive)\n",
                 s.unit.c_str());
  } else {
    std::fprintf(out, "\nBond critical points ((3,-1) points; curvatures l1 <= l2 <= l3 in %s/A^2)\n",
                 s.unit.c_str());
  }
  std::fprintf(out,
               "  %zu pairs searched, %zu distinct points, %zu searches dropped (no convergence or not a saddle)\n",
               ch.pairsSearched, ch.bonds.size() + ch.weakPoints.size(), ch.pairsDropped);
  if (ch.pairsCapped) std::fprintf(out, "  The search stopped after %zu pairs.\n", ch.pairsSearched);
  // Points below the noise level are listed even when no bond remains. After them, an empty bond
  // list ends the section without a table header.
  PrintWeakPoints(out, ch);
  if (ch.bonds.empty()) return;
  const bool sigma = ch.members > 0;
  // The same 13-blank room is used for both the density and the Laplacian sigma columns.
  const char* room = sigma ? "             " : "";
  std::fprintf(out, "  %-8s %-8s %8s %10s %10s %10s %12s%s %11s %12s%s %11s %11s %11s %11s\n", "from", "to", "d(A)",
               "x", "y", "z", "density", room, "grid error", "laplacian", room, "grid error", "l1", "l2", "l3");
  for (const BondPoint& b : ch.bonds) {
    const CriticalPoint& p = b.point;
    std::fprintf(out, "  %-8s %-8s %8.4f %10.6f %10.6f %10.6f %12.6g", b.from.c_str(), b.to.c_str(), b.distance,
                 CleanFraction(p.fract[0]), CleanFraction(p.fract[1]), CleanFraction(p.fract[2]), p.density);
    PrintSigma(out, sigma, b.densitySigma);
    PrintGridError(out, b.densityGridError);
    std::fprintf(out, " %12.6g", p.laplacian);
    PrintSigma(out, sigma, b.laplacianSigma);
    PrintGridError(out, b.laplacianGridError);
    std::fprintf(out, " %11.5g %11.5g %11.5g\n", p.curvatures[0], p.curvatures[1], p.curvatures[2]);
  }
  std::fprintf(
      out,
      "  grid error: the interpolation error estimated from the interpolants of every other grid point\n"
      "  (rms over the eight parities of |f(h) - f(2h)|, / 15 for the density, / 3 for the Laplacian), an\n"
      "  upper estimate; empty on a grid that cannot be halved\n");
}

}  // namespace

bool WriteAnalysisReport(const std::string& path, const AnalysisSummary& s) {
  WholeFile file(path);
  // When the file cannot be opened, false is returned and nothing is printed.
  if (!file.Open()) return false;
  std::FILE* out = file.Stream();
  PrintSettings(out, s);
  for (size_t k = 0; k < s.channels.size(); ++k) {
    std::fprintf(out, "\n=== Channel: %s ===\n", s.channelNames[k].c_str());
    PrintNoiseLevel(out, s, s.channels[k]);
    PrintMaxima(out, s, s.channels[k]);
    PrintBasins(out, s, s.channels[k]);
    PrintBonds(out, s, s.channels[k]);
  }
  // An empty channel list still gets the settings block, followed by this line.
  if (s.channels.empty()) std::fprintf(out, "\nEvery channel of the file is zero: nothing to analyse.\n");
  // A blank line comes before the notes and written files only when there are any.
  if (!s.notes.empty() || !s.files.empty()) std::fprintf(out, "\n");
  for (const std::string& note : s.notes) std::fprintf(out, "Note: %s\n", note.c_str());
  for (const std::string& name : s.files) std::fprintf(out, "Written: %s\n", name.c_str());
  return file.Commit();
}
