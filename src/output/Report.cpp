/*
 * Writes the text report of a MEM run. WriteReport first writes the epsilon distribution file when
 * asked to, then WriteReportFile opens the report through WholeFile, fills it section by section
 * in a fixed order and commits it at the end. Each section reads the settings, the data set and
 * the engine state through const references and only prints. The end banner tells apart a finished
 * run, a checkpoint and a stop by signal or caller, so the same writer serves checkpoints and the
 * final report.
 */
#include "output/Report.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dataset/MEMData.h"
#include "engine/ConvergenceVerdict.h"
#include "engine/EngineState.h"
#include "output/DistributionTable.h"
#include "output/SideFiles.h"
#include "output/StructureFactorList.h"
#include "output/WholeFile.h"
#include "run/Messages.h"
#include "run/StopSignals.h"
#include "run/Version.h"

namespace {

// The L-BFGS driver's <dQ/dR> at the end of its run; the engine state has no
// field for it until the driver lands, so an L-BFGS report shows 0.
double FinalDqDr(const MEMEngineState& e) { return e.dQdR_; }

void WriteHeader(std::FILE* out, const MEMData& data) {
  const MEMSettings& s = data.settings_;
  std::fprintf(out, " OSKA ver. %s\n", OskaVersion());
  std::fprintf(out, " Build date: %s\n\n", ReportBuildDate(OskaBuildDate()).c_str());
  std::fprintf(out, " ******************** Data and settings for MEM analysis ******************** \n\n");
  std::fprintf(out, "  (a) X-ray diffraction data or (b) neutron diffraction data of a compound\n");
  std::fprintf(out, "  containing no element with a negative coherent-scattering length.\n\n");
  std::fprintf(out, "                      MEM data set file: %s\n", s.dataPath_.c_str());
  std::fprintf(out, "                   Standard output file: %s\n", s.outPath_.c_str());
  std::fprintf(out, "                 3D densities data file: %s\n", s.pgridPath_.c_str());
  std::fprintf(out, "                     Feedback data file: %s\n", s.fbaPath_.c_str());
  std::fprintf(out, "  epsilon(Gauss) distribution data file: %s\n\n", s.epsPath_.c_str());
  std::fprintf(out, "  Title: %s\n\n", data.title_);
}

void WriteCrystal(std::FILE* out, const MEMData& data, const MEMEngineState& engine) {
  const MEMSettings& s = data.settings_;
  const float* p = data.cell_.cell_;
  std::fprintf(out, "  Lattice parameters:\n");
  std::fprintf(out, "         a = %9.5f     b = %9.5f      c = %9.5f\n", p[0], p[1], p[2]);
  std::fprintf(out, "     alpha = %9.5f  beta = %9.5f  gamma = %9.5f\n", p[3], p[4], p[5]);
  // The volume printed is the determinant of the cell's basis matrix.
  std::fprintf(out, "         V = %.4f\n\n", data.cell_.basis_.Determinant());
  const UnitCell* crystal = &data.cell_;
  // With intensity data the cell's symbol is the Patterson group, and the space group lines come
  // from ownGroupCell_ instead.
  if (s.intensityData_ == 1) {
    std::fprintf(out, " Patterson group name: %s\n", data.cell_.symbol_);
    crystal = &data.ownGroupCell_;
  }
  std::fprintf(out, "     Space group name: %s\n", crystal->symbol_);
  std::fprintf(out, "   Space group number: %d\n", crystal->number_);
  std::fprintf(out, "       Setting number: %d\n\n", crystal->setting_);

  const ReflectionSet& r = engine.refl_;
  if (r.forbiddenCount > 0)
    std::fprintf(out, "         Number of forbidden reflection constraints: %d\n", r.forbiddenCount);
  // Grouped reflections count one by one in the total, while groupCount counts the groups
  // themselves.
  std::fprintf(out, "                        Total number of reflections: %d\n", r.isolatedCount + r.groupedCount);
  std::fprintf(out, "                     Number of isolated reflections: %d\n", r.isolatedCount);
  std::fprintf(out, "                        Number of reflection groups: %d\n", r.groupCount);
  std::fprintf(out, "   Number of unobserved reflections to be estimated: %d\n\n", r.unobservedCount);

  // Both channel totals are printed in either branch; for intensity data they are labelled as
  // squares.
  const double plus = engine.in_.f000Plus, minus = engine.in_.f000Minus;
  if (s.intensityData_ == 1) {
    std::fprintf(out, "Wilson plot\n");
    std::fprintf(out, " Chemical species:\n");
    for (size_t i = 0; i < data.species_.size(); ++i) {
      const Element* e = data.species_[i];
      // speciesCounts_ may be shorter than species_; any missing count prints as 0.
      const double count = i < data.speciesCounts_.size() ? data.speciesCounts_[i] : 0.0;
      std::fprintf(out, "%4d %4s %4d x %10.5f\n", static_cast<int>(i + 1), e->symbol_, e->atomicNumber_, count);
    }
    std::fprintf(out, "   Square of the total number of electrons/coherent-scattering lengths: %g, %g\n\n", plus,
                 minus);
    std::fprintf(out, " Overall isotropic atomic displacement parameter, B = %f\n", s.bIso_);
    std::fprintf(out, "                                    Scale factor, K = %f\n", s.scale_);
    std::fprintf(out, "\n");
  } else {
    std::fprintf(out, "  Number of electrons in the unit cell (X-ray diffraction)\n");
    std::fprintf(out, "  or the sum of coherent-scattering lengths for all the atoms\n");
    std::fprintf(out, "  in the unit cell (neutron diffraction): %g, %g\n", plus, minus);
    if (data.totalScatteringSource_ == TotalScatteringSource::kSpecies)
      std::fprintf(out, "  F(000) comes from the species of the condition file: the data file gives none.\n");
    std::fprintf(out, "\n");
  }
}

void WriteGrid(std::FILE* out, const MEMData& data, const MEMEngineState& engine) {
  const int* n = data.gridSize_;
  char choice[160];
  DescribeGridChoice(data, choice, sizeof choice);
  std::fprintf(out, "  %s", choice);
  std::fprintf(out, "  Number of voxels in the asymmetric unit = %d\n", engine.nasym_);
  // The cell voxel count is the product of the three grid sizes, e.g. 64 x 64 x 96 gives 393216.
  std::fprintf(out, "        Number of voxels in the unit cell = %d (%d X %d X %d)\n", n[0] * n[1] * n[2], n[0],
               n[1], n[2]);
  int f[3];
  // With this huge resolution step, f serves as the factors that each grid size must be a multiple
  // of, as the warning below states.
  data.cell_.GridDivisions(f, static_cast<float>(1e10));
  const bool compatible =
      f[0] > 0 && f[1] > 0 && f[2] > 0 && n[0] % f[0] == 0 && n[1] % f[1] == 0 && n[2] % f[2] == 0;
  if (!compatible) {
    int g1[3], g07[3], g05[3];
    data.cell_.GridDivisions(g1, 0.1f);
    data.cell_.GridDivisions(g07, 0.07f);
    data.cell_.GridDivisions(g05, 0.05f);
    std::fprintf(out, " ********************************* Warning! ********************************* \n");
    std::fprintf(out, "  The number of grids is incompatible with the space group symmetry!\n");
    std::fprintf(out, "  They must be (%dx X %dy X %dz) where x, y, and z are arbitrary integers.\n", f[0], f[1],
                 f[2]);
    std::fprintf(out, "  Suggested grids are:\n");
    std::fprintf(out, "    (%d  %d  %d) for a resolution of about 0.1 angstrom,\n", g1[0], g1[1], g1[2]);
    std::fprintf(out, "    (%d  %d  %d) for a resolution of about 0.07 angstrom, and\n", g07[0], g07[1], g07[2]);
    std::fprintf(out, "    (%d  %d  %d) for a resolution of about 0.05 angstrom.\n", g05[0], g05[1], g05[2]);
    std::fprintf(out, " **************************************************************************** \n");
  }
  std::fprintf(out, "\n");
}

void WriteLbfgsCriterion(std::FILE* out, const MEMSettings& s) {
  std::fprintf(out, "Convergence criterion: <dQ/dR> < %g*\xCE\xBB*<dC/dR>\n\n", s.epsilon_);
  // The entropy description appears only when all three of jsA_, jsB_ and jsC_ are nonzero.
  if (s.jsA_ == 0.0 || s.jsB_ == 0.0 || s.jsC_ == 0.0) return;
  std::fprintf(out, "Measure of Entropy, S\n");
  std::fprintf(out, "  S = (1 - b) * P(A) + b * P(B)\n");
  std::fprintf(out, "  where\n");
  std::fprintf(out, "  P(A) = \xCE\xA3\xCF\x81*ln(\xCF\x81/\xCE\xB3]\n");
  std::fprintf(out, "  P(B) = \xCE\xA3\xCF\x84*ln(\xCF\x84/\xCE\xB3)\n");
  std::fprintf(out, "  \xCE\xB3 = [(1 - a) * \xCF\x84 + a * {\xCF\x84^(1 - c) * \xCF\x81^c) }\n");
  std::fprintf(out, "    \xCF\x81: Estimated density\n");
  std::fprintf(out, "    \xCF\x84: Prior density\n");
  std::fprintf(out, "    # S = Classic Shanon entropy when a=0 or b=0 or x=0.\n");
  std::fprintf(out, "    # S = Jensen-Shannon entropy when a=0.5, b=0.5, and x=1.\n");
  std::fprintf(out, "    a = %g\n", s.jsA_);
  std::fprintf(out, "    b = %g\n", s.jsB_);
  std::fprintf(out, "    c = %g\n\n", s.jsC_);
}

// The combined algorithm: which of the two ended the run.
void WriteCombinedAlgorithm(std::FILE* out, const MEMSettings& s, const MEMEngineState& e) {
  std::fprintf(out,
               "The 0th order single-pixel approximation (ZSPA) algorithm, handing over to the Limited-memory "
               "BFGS algorithm when it slows down\n");
  // A phase still at ZSPA means no handover took place.
  if (e.phaseAlgorithm_ == kAlgorithmZspa) {
    std::fprintf(out, "ZSPA ran without handing over.\n");
    return;
  }
  // A positive handoverCycle_ marks a handover; otherwise L-BFGS is reported as having run alone.
  if (e.handoverCycle_ > 0)
    std::fprintf(out, "ZSPA handed over to L-BFGS after cycle %d.\n", e.handoverCycle_);
  else
    std::fprintf(out, "L-BFGS ran alone (the generalized entropy is maximised by L-BFGS only).\n");
  WriteLbfgsCriterion(out, s);
}

void WriteAlgorithm(std::FILE* out, const MEMSettings& s, const MEMEngineState& e) {
  // The switch goes by the requested algorithm_, while the text inside depends on phaseAlgorithm_,
  // the algorithm recorded by the engine.
  switch (s.algorithm_) {
    case kAlgorithmLbfgs:
      std::fprintf(out, "The Limited-memory BFGS algorithm\n");
      WriteLbfgsCriterion(out, s);
      break;
    case kAlgorithmCambridge:
      std::fprintf(out, "The Cambridge algorithm\n");
      break;
    case kAlgorithmZspa:
      std::fprintf(out, "The 0th order single-pixel approximation (ZSPA) algorithm\n");
      break;
    case kAlgorithmZspaLbfgs:
      WriteCombinedAlgorithm(out, s, e);
      break;
    case kAlgorithmByData:
      // A data-chosen run prints the combined description unless the dual method was picked; in
      // that case control falls into the dual case, whose own check prints the dual line.
      if (e.phaseAlgorithm_ != kAlgorithmDual) {
        WriteCombinedAlgorithm(out, s, e);
        break;
      }
      [[fallthrough]];
    case kAlgorithmDual:
      if (e.phaseAlgorithm_ == kAlgorithmDual) {
        std::fprintf(out, "Newton steps on the dual of the MEM problem, lambda moved until CONSTR is 1\n");
      } else {
        std::fprintf(out, "Newton steps on the dual of the MEM problem, which does not apply to these data: ");
        WriteCombinedAlgorithm(out, s, e);
      }
      break;
    default:
      std::fprintf(out, "Testing algorithm\n");
      break;
  }
  std::fprintf(out, s.restart_ ? "Calculation was restarted from densities recorded in a file.\n"
                               : "Calculation was started from uniform densities.\n");
  // Each block is printed only for algorithms that use that method, as decided by UsesLbfgs and
  // UsesZspa.
  if (UsesLbfgs(s)) {
    std::fprintf(out, s.usePrior_ ? "Prior density distribution is from file.\n"
                                  : "Prior density distribution is uniform.\n");
  }
  if (UsesZspa(s)) {
    std::fprintf(out, "                 Initial lambda1 = %E\n", s.initialLambda_);
    std::fprintf(out, "Coefficient, t, to adjust lambda = %f\n", static_cast<double>(s.lambdaCoef_));
  }
  std::fprintf(out, "Coefficient, E, to adjust estimated standard deviations = %g\n\n",
               static_cast<double>(s.scio_));
  if (!s.unansweredQuestions_.empty())
    std::fprintf(out, "Standard input ended before these answers were given; their defaults were used:\n  %s.\n\n",
                 s.unansweredQuestions_.c_str());
}

// What the values below are: the end of the analysis, a checkpoint of a run
// that goes on, or the point where a signal or the caller (a progress
// callback of the Python module, or its Ctrl-C) stopped it.
void WriteEndBanner(std::FILE* out, const MEMEngineState& e) {
  // Checked in priority order: a signal wins over a caller's stop, which wins over a running
  // checkpoint; only when none applies is the run reported as ended.
  if (StopSignalNumber() != 0) {
    std::fprintf(out, " ********************* MEM analysis stopped by a signal ********************* \n");
    std::fprintf(out, "  The run was stopped by %s at cycle %d; a restart continues from its files.\n",
                 StopSignalName(StopSignalNumber()), e.cycle_);
  } else if (e.progress_.StopAsked()) {
    std::fprintf(out, " ******************** MEM analysis stopped by its caller ******************** \n");
    std::fprintf(out, "  The run was stopped by its caller at cycle %d; a restart continues from its files.\n",
                 e.cycle_);
  } else if (e.iterationRunning_) {
    // iterationRunning_ marks a report written while cycles continue; later reports overwrite
    // these files.
    std::fprintf(out, " ************************ Checkpoint of MEM analysis ************************ \n");
    std::fprintf(out, "  Checkpoint at cycle %d: the analysis goes on and replaces these files.\n", e.cycle_);
  } else {
    std::fprintf(out, " **************************** End of MEM analysis *************************** \n");
  }
}

void WriteResult(std::FILE* out, const MEMSettings& s, const MEMEngineState& e) {
  // The initial block comes before the banner, and the final values come after it.
  std::fprintf(out, "  CONSTR = %14.7E   RF = %8.6f\n", e.initialConstr_, e.initialRf_);
  std::fprintf(out, "    CONF = %14.7E  wRF = %8.6f\n", e.initialConf_, e.initialWrf_);
  std::fprintf(out, "    CONG = %14.7E\n\n", e.initialCong_);
  WriteEndBanner(out, e);
  std::fprintf(out, e.useFFT_ ? "  The FFT routine was used.\n\n" : "  The DFT routine was used.\n\n");
  std::fprintf(out, "           lambda1 = %g\n", e.lambda1_);
  std::fprintf(out, "  Number of cycles = %d\n", e.cycle_);
  std::fprintf(out, "  CONSTR = %14.7E   RF = %8.6f\n", e.constr_, e.rf_);
  std::fprintf(out, " wCONSTR = %14.7E  wRF = %8.6f\n", e.wconstr_, e.wrf_);
  std::fprintf(out, "    CONF = %14.7E CONG = %14.7E\n", e.conf_, e.cong_);
  // A combined run that ZSPA ended has no <dQ/dR>.
  const bool endedByZspa =
      (RunsCombined(s) || s.algorithm_ == kAlgorithmDual) && e.phaseAlgorithm_ == kAlgorithmZspa;
  if (s.algorithm_ > 0 && !endedByZspa && e.phaseAlgorithm_ != kAlgorithmDual)
    std::fprintf(out, " <dQ/dR> = %14.7E\n", FinalDqDr(e));
  std::fprintf(out, "\n");

  const double plus = e.in_.f000Plus, minus = e.in_.f000Minus;
  // Both entropies are divided by plus - minus, and each line appears only when its channel total
  // is nonzero; with plus 80 and minus 0, an entropyPlus_ of -40 prints 5.0000000E-01.
  const double total = plus - minus;
  if (plus != 0.0) std::fprintf(out, "  Information Entropy (+) = %14.7E\n", -e.entropyPlus_ / total);
  if (minus != 0.0) std::fprintf(out, "  Information Entropy (-) = %14.7E\n\n", -e.entropyMinus_ / total);
  std::fprintf(out, "  -------------------------------------------------------------- \n");
  // The verdict depends on the settings, the phase algorithm and CONSTR together.
  std::fprintf(out, ConstraintsSatisfied(s, e.phaseAlgorithm_, e.constr_)
                        ? "      The constraints have been satisfied.\n"
                        : "      The constraints have not been satisfied.\n");
  if (e.unfittableScale_ > 0.0)
    std::fprintf(out, "      CONSTR stopped falling above 1: it would reach 1 with scale_sigma %.4g.\n",
                 e.unfittableScale_);
  if (!e.endReason_.empty()) std::fprintf(out, "      The run ended: %s.\n", e.endReason_.c_str());
  std::fprintf(out, "  -------------------------------------------------------------- \n\n");
}

void WriteTimes(std::FILE* out, const MEMData& data) {
  // Worked numbers: a total of 3723456 ms prints 3723.456 s and 1 h 2 m 3 s, via 3723456 / 3600000
  // = 1, 123456 / 60000 = 2 and 3456 / 1000 = 3.
  const long long prep = data.prepTimeMs_, mem = data.memTimeMs_, total = prep + mem;
  std::fprintf(out, "  Elapsed times:\n");
  std::fprintf(out, "     Preparations for MEM analysis = %9.3f s\n", prep / 1000.0);
  std::fprintf(out, "                      MEM analysis = %9.3f s\n", mem / 1000.0);
  std::fprintf(out, "                Total Elapsed time = %9.3f s\n", total / 1000.0);
  std::fprintf(out, "                                             (  %lld h  %lld m %lld s)\n\n", total / 3600000,
               (total % 3600000) / 60000, (total % 60000) / 1000);
}

// ln of a mean or moment that can be 0 (a shell whose dS/dF all vanish):
// the report's placeholder for a missing value then, never "-inf".
struct LogText {
  char text[32];
  LogText(double value, int width, int precision) {
    // Zero and negative values map to NaN, so they and any infinity take the placeholder branch.
    const double logarithm = value > 0.0 ? std::log(value) : NAN;
    if (std::isfinite(logarithm))
      std::snprintf(text, sizeof text, "%*.*f", width, precision, logarithm);
    else
      std::snprintf(text, sizeof text, "%*s", width, kMissingValue);
  }
};

void WriteStatistics(std::FILE* out, const MEMSettings& s, const MEMEngineState& e) {
  std::fprintf(out, " **************************** Statistics of MEM analysis *************************** \n");
  std::fprintf(out, " Central moments of order n, Cn, and weighting parameters, Wn, for Cn:\n");
  // Eight moments of even order, n = 2, 4, ..., 16; each moment's weight comes from weightCn_ at
  // the same index, and the last row adds a blank line.
  for (int k = 0; k < 8; ++k) {
    const int n = 2 * (k + 1);
    const double c = e.centralMoments_[static_cast<size_t>(k)];
    char label[8];
    // %-2d left-aligns the order, so the C2 and C16 labels take the same width.
    std::snprintf(label, sizeof label, "C%-2d", n);
    char weight[8];
    std::snprintf(weight, sizeof weight, "W%-2d", n);
    std::fprintf(out, "     %s = %14.7E   ln(%-3s) = %s   %s = %8.6f\n%s", label, c, label, LogText(c, 10, 6).text,
                 weight, s.weightCn_[static_cast<size_t>(k)], k == 7 ? "\n" : "");
  }
}

void WriteDistribution(std::FILE* out, const MEMSettings& s, const MEMEngineState& e) {
  // The table is built with the intensity flag and with whether the data are centrosymmetric.
  const DistributionTable table =
      ComputeDistributionTable(e.refl_, s.intensityData_ == 1, e.in_.centricity == kCentrosymmetric);
  std::fprintf(out, "Distribution of structure factors amplitudes with respect d-spacing.\n");
  std::fprintf(out,
               "X  = <1/(2d)^2>\nY1 = ln<|Fobs|^2>\nY2 = ln<|dS/dF|^2>\nY3 = ln<|delta_F/sigma|^2>\n"
               "Y4 = ln<wt^2>\n");
  std::fprintf(out, "%10s %10s %10s %10s %10s %7s %7s\n", "X", "Y1", "Y2", "Y3", "Y4", "N(obs)", "N(ref)");
  // Columns 1 to 4 and 7 pass through LogText, so empty shells show the placeholder instead of a
  // logarithm.
  for (const auto& t : table.rows) {
    // Rows whose reflection count t[6] is not above 0.5 are skipped; the negated test also skips
    // NaN counts.
    if (!(t[6] > 0.5)) continue;
    std::fprintf(out, "%10.5f %s %s %s %s %7.0f %7.0f %s\n", t[0], LogText(t[1], 10, 5).text,
                 LogText(t[2], 10, 5).text, LogText(t[3], 10, 5).text, LogText(t[4], 10, 5).text, t[5], t[6],
                 LogText(t[7], 10, 5).text);
  }
}

void WriteWeighting(std::FILE* out, const MEMSettings& s) {
  const char* where = "    where d is inter-planar spacing and m is multiplicity of a diffraction peak.\n";
  // A non-negative weightD_ selects the power-law form; a negative one selects the exponential
  // form, whose A and B are printed as the negated weightParams_ entries.
  if (s.weightD_ >= 0.0) {
    std::fprintf(out, "Weighting parameters: W(d) = (d^A) * (m^B) * C,\n%s", where);
    std::fprintf(out, "                         A =  %g\n", s.weightD_);
    std::fprintf(out, "                         B =  %g\n", s.weightM_);
    std::fprintf(out, "                         C =  %g\n", s.weightParams_[2]);
  } else {
    std::fprintf(out, "Weighting parameters: W(d) = exp{-A/2d - B/(2d)^0.5} * (m^C) * D,\n%s", where);
    std::fprintf(out, "                         A =  %g\n", -s.weightParams_[0]);
    std::fprintf(out, "                         B =  %g\n", -s.weightParams_[1]);
    std::fprintf(out, "                         C =  %g\n", s.weightM_);
    std::fprintf(out, "                         D =  %g\n", s.weightParams_[2]);
  }
  std::fprintf(out, "\n");
}

}  // namespace

// Turns a YYYY-MM-DD build date into the month abbreviation, the day and the year, with leading
// zeros dropped; any other text is returned unchanged, and null as an empty string. The length
// check of 10 and the trailing %c reject extra characters. With exactly ten matching characters,
// %c meets the end of the string and the count stays 3. Short fields such as 24-3-51234 leave a
// character for %c, so the count becomes 4 and the text is rejected.
std::string ReportBuildDate(const char* buildDate) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int year = 0, month = 0, day = 0;
  char rest = 0;
  if (buildDate != nullptr && std::strlen(buildDate) == 10 &&
      std::sscanf(buildDate, "%4d-%2d-%2d%c", &year, &month, &day, &rest) == 3 && month >= 1 && month <= 12 &&
      day >= 1 && day <= 31) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %d %d", kMonths[month - 1], day, year);
    return text;
  }
  return buildDate != nullptr ? buildDate : "";
}

namespace {

// Returns 0 on success and 1 when the file cannot be opened or committed.
int WriteReportFile(const MEMData& data, const MEMEngineState& engine) {
  const MEMSettings& s = data.settings_;
  WholeFile file(s.outPath_);
  if (!file.Open()) return 1;
  std::FILE* out = file.Stream();
  // The order of these calls is the layout of the report; moving a call moves its section in the
  // file.
  WriteHeader(out, data);
  WriteCrystal(out, data, engine);
  WriteGrid(out, data, engine);
  WriteAlgorithm(out, s, engine);
  WriteResult(out, s, engine);
  WriteTimes(out, data);
  WriteStatistics(out, s, engine);
  WriteDistribution(out, s, engine);
  WriteWeighting(out, s);
  WriteStructureFactorList(out, engine.refl_, s.intensityData_ == 1, engine.meanWeight_);
  return file.Commit() ? 0 : 1;
}

}  // namespace

int WriteReport(const MEMData& data, const MEMEngineState& engine) {
  const MEMSettings& s = data.settings_;
  // The epsilon file does not depend on the report: it is written even when
  // the report cannot be, and before it, so that the report comes last.
  int failures = s.epsOutput_ == 0 && WriteEpsilonFile(s.epsPath_, engine.residualHistogram_) != 0 ? 1 : 0;
  // The result counts failures from 0 to 2: one for the epsilon file and one for the report.
  return failures + WriteReportFile(data, engine);
}
