#include "analysis/AnalysisReport.h"

#include <cmath>
#include <cstdio>

#include "output/WholeFile.h"

namespace {

void PrintSettings(std::FILE* out, const AnalysisSummary& s) {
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
    std::fprintf(out, "Threshold: %g %% of the highest maximum\n", 100.0 * s.options.threshold);
  } else {
    std::fprintf(out, "Threshold: %g %s\n", s.options.threshold, s.unit.c_str());
  }
  std::fprintf(out, "Bonds:     critical points searched between maxima at most %.3f A apart\n", s.options.bondMax);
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
}

void PrintMaxima(std::FILE* out, const AnalysisSummary& s, const ChannelAnalysis& ch) {
  std::fprintf(out, "\nMaxima above %.6g %s (highest %.6g; %zu maxima on the grid in all)\n",
               ch.sign * ch.threshold, s.unit.c_str(), ch.sign * ch.highest, ch.gridMaxima);
  if (ch.maxima.empty()) {
    std::fprintf(out, "  No maximum reaches the threshold; the table is empty.\n");
    return;
  }
  std::fprintf(out, "  %-8s %10s %10s %10s %12s %5s  %-8s %8s\n", "label", "x", "y", "z", "height", "mult",
               "nearest", "distance");
  for (const UniqueMaximum& m : ch.maxima) {
    std::fprintf(out, "  %-8s %10.6f %10.6f %10.6f %12.6g %5d", m.label.c_str(), m.fract[0], m.fract[1], m.fract[2],
                 m.height, m.multiplicity);
    if (m.nearestAtom.empty()) {
      std::fprintf(out, "\n");
    } else {
      std::fprintf(out, "  %-8s %8.4f\n", m.nearestAtom.c_str(), m.distance);
    }
  }
}

void PrintBasins(std::FILE* out, const AnalysisSummary& s, const ChannelAnalysis& ch) {
  std::fprintf(out,
               "\nAtomic basins (zero-flux partition; one line per unique maximum, mean of its equivalents)\n");
  std::fprintf(out, "  %-8s %14s %12s %10s %6s %12s\n", "label", s.contentUnit.c_str(), "volume", "charge",
               "basins", "spread");
  double reported = 0.0;
  for (const UniqueMaximum& m : ch.maxima) {
    std::fprintf(out, "  %-8s %14.6f %12.4f ", m.label.c_str(), m.content, m.volume);
    if (m.hasCharge) {
      std::fprintf(out, "%10.4f", m.charge);
    } else {
      std::fprintf(out, "%10s", "");
    }
    std::fprintf(out, " %6zu %12.3g\n", m.basins.size(), m.contentSpread);
    reported += m.content * static_cast<double>(m.basins.size());
  }
  if (ch.otherBasins > 0)
    std::fprintf(out, "  %-8s %14.6f %12.4f %10s %6zu   (maxima below the threshold)\n", "other", ch.otherContent,
                 ch.otherVolume, "", ch.otherBasins);
  const double relative = ch.total != 0.0 ? std::fabs(ch.basinTotal - ch.total) / std::fabs(ch.total) : 0.0;
  std::fprintf(out, "  Sum over all basins of the cell: %.6f %s\n", ch.basinTotal, s.contentUnit.c_str());
  std::fprintf(out, "  Content of the cell (F(000)):    %.6f %s (relative difference %.2e)\n", ch.total,
               s.contentUnit.c_str(), relative);
  std::fprintf(out, "  Reported sites x their basins:   %.6f, other basins %.6f\n", reported, ch.otherContent);
  if (s.options.method == BasinMethod::kNearGrid)
    std::fprintf(out, "  Edge refinement passes: %d\n", ch.refinementPasses);
}

void PrintBonds(std::FILE* out, const AnalysisSummary& s, const ChannelAnalysis& ch) {
  std::fprintf(out, "\nBond critical points ((3,-1) points; curvatures l1 <= l2 <= l3 in %s/A^2)\n",
               s.unit.c_str());
  std::fprintf(out,
               "  %zu pairs searched, %zu distinct points, %zu searches dropped (no convergence or not (3,-1))\n",
               ch.pairsSearched, ch.bonds.size(), ch.pairsDropped);
  if (ch.pairsCapped) std::fprintf(out, "  The search stopped after %zu pairs.\n", ch.pairsSearched);
  if (ch.bonds.empty()) return;
  std::fprintf(out, "  %-8s %-8s %8s %10s %10s %10s %12s %12s %11s %11s %11s\n", "from", "to", "d(A)", "x", "y",
               "z", "density", "laplacian", "l1", "l2", "l3");
  for (const BondPoint& b : ch.bonds) {
    const CriticalPoint& p = b.point;
    std::fprintf(out, "  %-8s %-8s %8.4f %10.6f %10.6f %10.6f %12.6g %12.6g %11.5g %11.5g %11.5g\n", b.from.c_str(),
                 b.to.c_str(), b.distance, p.fract[0], p.fract[1], p.fract[2], p.density, p.laplacian,
                 p.curvatures[0], p.curvatures[1], p.curvatures[2]);
  }
}

}  // namespace

bool WriteAnalysisReport(const std::string& path, const AnalysisSummary& s) {
  WholeFile file(path);
  if (!file.Open()) return false;
  std::FILE* out = file.Stream();
  PrintSettings(out, s);
  for (size_t k = 0; k < s.channels.size(); ++k) {
    std::fprintf(out, "\n=== Channel: %s ===\n", s.channelNames[k].c_str());
    PrintMaxima(out, s, s.channels[k]);
    PrintBasins(out, s, s.channels[k]);
    PrintBonds(out, s, s.channels[k]);
  }
  if (s.channels.empty()) std::fprintf(out, "\nEvery channel of the file is zero: nothing to analyse.\n");
  if (!s.notes.empty() || !s.files.empty()) std::fprintf(out, "\n");
  for (const std::string& note : s.notes) std::fprintf(out, "Note: %s\n", note.c_str());
  for (const std::string& name : s.files) std::fprintf(out, "Written: %s\n", name.c_str());
  return file.Commit();
}
