#include "dataset/WilsonScaling.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "chemistry/ScatteringFactors.h"
#include "run/FileType.h"
#include "run/Messages.h"
#include "run/ProgramDirectory.h"

namespace {

constexpr double kShellWidth = 0.1;
// Shells per set at most: x = (1/2d)^2 comes from the file's indices, and one
// absurd index must not size an array (x beyond the last shell falls into it).
constexpr double kMaxShellsPerSet = 100000.0;

struct Shell {
  double sumM = 0.0;  // sum of multiplicities
  double sumX = 0.0;  // sum of m x
  double sumI = 0.0;  // sum of |m I|
  int count = 0;      // observed records
};

double Multiplicity(const StructureFactor& record) {
  const double listed = static_cast<double>(record.EquivalentCount());
  return (record.flags_ & StructureFactor::kFriedelMateMissing) ? 2.0 * listed : listed;
}

// x = (1 / 2d)^2
double XOf(const StructureFactor& record) { return record.invD_ * record.invD_ / 4.0; }

// The two interleaved sets of shells. A range of width 0 still has one shell
// per set, and a record at the upper end of a set falls into its last shell.
class ShellIndex {
public:
  ShellIndex(double xmin, double xmax) : xmin_(xmin) {
    countA_ = BoundedCount(std::ceil((xmax - xmin) / kShellWidth));
    countB_ = BoundedCount(std::ceil((xmax - xmin + 0.5 * kShellWidth) / kShellWidth));
  }
  int total() const { return countA_ + countB_; }
  int ShellA(double x) const { return Clamp(std::floor((x - xmin_) / kShellWidth), countA_); }
  int ShellB(double x) const {
    return countA_ + Clamp(std::floor((x - xmin_ + 0.5 * kShellWidth) / kShellWidth), countB_);
  }

private:
  static int BoundedCount(double count) {
    return std::isfinite(count) ? static_cast<int>(std::clamp(count, 1.0, kMaxShellsPerSet)) : 1;
  }
  static int Clamp(double shell, int count) {
    if (!(shell >= 0.0)) return 0;
    return shell >= count ? count - 1 : static_cast<int>(shell);
  }
  double xmin_;
  int countA_;
  int countB_;
};

void ReportUndetermined(MEMSettings& settings, const char* reason) {
  PrintError("The Wilson plot cannot determine the scale (%s); K = 1 is used.\n", reason);
  settings.scale_ = 1.0;
  settings.bIso_ = 0.0;
}

void Rescale(MEMData& data, double k) {
  for (size_t i = static_cast<size_t>(data.forbiddenCount_); i < data.reflections_.size(); ++i) {
    StructureFactorOSKA* record = data.Reflection(i);
    record->fObs_[0] /= k;
    record->invSigma_ *= k;
  }
  for (double& value : data.groupValues_) value /= k;
  for (double& value : data.groupInvSigmas_) value *= k;
}

// Sum of Z over the cell content, squared: F(000) on the intensity scale.
double CellElectronsSquared(const MEMData& data) {
  const double electrons = SpeciesElectrons(data);
  return electrons * electrons;
}

// The observed records (isolated and group members) fill the shells with
// multiplicities, m x and |m I|; the generated records inside the observed
// range add their multiplicities to shells that hold an observation.
std::vector<Shell> FillShells(const MEMData& data, size_t first, size_t end, double xmin, double xmax) {
  const ShellIndex index(xmin, xmax);
  std::vector<Shell> shells(static_cast<size_t>(index.total()));
  for (size_t i = first; i < end; ++i) {
    const StructureFactorOSKA& record = *data.Reflection(i);
    const double x = XOf(record);
    const double m = Multiplicity(record);
    for (int s : {index.ShellA(x), index.ShellB(x)}) {
      Shell& shell = shells[static_cast<size_t>(s)];
      shell.sumM += m;
      shell.sumX += m * x;
      shell.sumI += std::fabs(m * record.fObs_[0]);
      ++shell.count;
    }
  }
  for (size_t i = 0; i < first && i < data.reflections_.size(); ++i) {
    const StructureFactorOSKA& record = *data.Reflection(i);
    const double x = XOf(record);
    if (x < xmin || x > xmax) continue;
    const double m = Multiplicity(record);
    for (int s : {index.ShellA(x), index.ShellB(x)}) {
      Shell& shell = shells[static_cast<size_t>(s)];
      if (shell.count == 0) continue;
      shell.sumM += m;
      shell.sumX += m * x;
    }
  }
  return shells;
}

// Least squares of ln(sum|mI| / (P sum m L)) = ln K - 2 B x over the shells
// (rows Sx, Sm, right-hand sides Sm y); false, after the message, when the
// fit has no solution. K and B on success.
bool FitShells(MEMData& data, const std::vector<Shell>& shells, double& k, double& b) {
  MEMSettings& settings = data.settings_;
  double n00 = 0.0, n01 = 0.0, n11 = 0.0, r0 = 0.0, r1 = 0.0;
  int rows = 0;
  for (const Shell& shell : shells) {
    if (shell.count == 0 || shell.sumM <= 0.0) continue;
    const double meanX = shell.sumX / shell.sumM;
    double power = 0.0;
    for (size_t s = 0; s < data.species_.size(); ++s) {
      const double count = s < data.speciesCounts_.size() ? data.speciesCounts_[s] : 0.0;
      const double f = data.species_[s]->FormFactor(meanX);
      power += count * f * f;
    }
    const double denominator = power * shell.sumM * data.latticePoints_;
    if (!(denominator > 0.0) || !(shell.sumI > 0.0)) continue;  // a zero row
    const double y = std::log(shell.sumI / denominator);
    if (!std::isfinite(y)) continue;
    n00 += shell.sumX * shell.sumX;
    n01 += shell.sumX * shell.sumM;
    n11 += shell.sumM * shell.sumM;
    r0 += shell.sumX * shell.sumM * y;
    r1 += shell.sumM * shell.sumM * y;
    ++rows;
  }
  if (rows == 0) {
    ReportUndetermined(settings, "no species with scattering factors or no intensity");
    return false;
  }
  const double determinant = n00 * n11 - n01 * n01;
  // Rows that all have the same mean x make the system singular up to rounding.
  if (!(std::fabs(determinant) > 1.0e-10 * n00 * n11)) {
    ReportUndetermined(settings, "all observed reflections lie in one shell");
    return false;
  }
  const double c0 = (n11 * r0 - n01 * r1) / determinant;
  const double c1 = (n00 * r1 - n01 * r0) / determinant;
  k = std::exp(c1);
  b = -0.5 * c0;
  if (!std::isfinite(c0) || !(k > 0.0) || !std::isfinite(k)) {
    ReportUndetermined(settings, "the fit has no finite solution");
    return false;
  }
  return true;
}

}  // namespace

void WilsonScaling(MEMData& data) {
  MEMSettings& settings = data.settings_;
  LoadScatteringFactors(data.species_, ProgramDirectory());
  data.totalScattering_[0] = CellElectronsSquared(data);

  const size_t first = static_cast<size_t>(data.forbiddenCount_);
  const size_t end =
      std::min(data.reflections_.size(), first + static_cast<size_t>(data.isolatedCount_ + data.groupedCount_));
  if (first >= end) {
    ReportUndetermined(settings, "no observed reflections");
    return;
  }
  double xmin = XOf(*data.Reflection(first));
  double xmax = xmin;
  for (size_t i = first; i < end; ++i) {
    const double x = XOf(*data.Reflection(i));
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
  }
  double k = 1.0, b = 0.0;
  if (!FitShells(data, FillShells(data, first, end, xmin, xmax), k, b)) return;
  settings.bIso_ = b;
  settings.scale_ = k;
  if (settings.fileType_ != kFileTypeMep) Rescale(data, k);
}
