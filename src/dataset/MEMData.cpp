#include "dataset/MEMData.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "chemistry/ElementTable.h"
#include "run/Messages.h"
#include "run/ProgramDirectory.h"

MEMData::MEMData() = default;

MEMData::~MEMData() = default;

void MEMData::SetTitle(const char* text) {
  std::snprintf(title_, sizeof title_, "%s", text == nullptr ? "" : text);
}

namespace {

// Cell volume in cubic angstroms from a b c alpha beta gamma; NaN when the
// angles close no cell.
double CellVolume(const float p[6]) {
  const double degree = M_PI / 180.0;
  const double ca = std::cos(p[3] * degree), cb = std::cos(p[4] * degree), cg = std::cos(p[5] * degree);
  const double term = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
  return static_cast<double>(p[0]) * p[1] * p[2] * std::sqrt(term);
}

}  // namespace

bool MEMData::SetCellParameters(const float parameters[6]) {
  // No crystal has a cell of less than a cubic angstrom; such values would
  // only make every reciprocal-space size explode.
  if (!(CellVolume(parameters) >= kMinCellVolume)) return false;
  if (!cell_.ComputeBasis(parameters)) return false;
  for (int i = 0; i < 6; ++i) cell_.cell_[i] = parameters[i];
  cell_.reciprocalBasis_.Initialize(cell_.basis_, 'I');
  return true;
}

bool MEMData::HasGrid() const {
  for (int k = 0; k < 3; ++k) {
    if (gridSize_[k] < 1) return false;
  }
  return true;
}

void MEMData::UpdateVoxelVolume() {
  if (!HasGrid()) {
    voxelVolume_ = 0.0;
    return;
  }
  const double voxels = static_cast<double>(gridSize_[0]) * gridSize_[1] * gridSize_[2];
  voxelVolume_ = cell_.basis_.Determinant() / voxels;
}

bool MEMData::ChooseGridIfMissing(const VectorBase* more) {
  if (!HasGrid()) {
    if (settings_.resolution_ > 0.0) {
      gridOrigin_ = GridOrigin::kResolution;
      cell_.GridDivisions(gridSize_, static_cast<float>(settings_.resolution_));
    } else {
      dMin_ = SmallestDSpacing(cell_, reflections_, more);
      gridOrigin_ = dMin_ > 0.0 ? GridOrigin::kDataDmin : GridOrigin::kFallback;
      FftFriendlyDivisions(cell_, DefaultVoxelSpacing(dMin_), gridSize_);
    }
  }
  UpdateVoxelVolume();
  for (int k = 0; k < 3; ++k) {
    if (gridSize_[k] > kMaxGridDivisions) {
      PrintError("The grid %d x %d x %d is too large (at most %d divisions per axis).\n", gridSize_[0],
                 gridSize_[1], gridSize_[2], kMaxGridDivisions);
      return false;
    }
  }
  return true;
}

void MEMData::AddSpecies(const char* symbol, double count) {
  Element* species = new Element();
  FindInTable(*species, symbol);
  species_.add(species);
  speciesCounts_.push_back(count);
}

bool MEMData::ApplyHeader(const DataSetHeader& header) {
  SetTitle(header.title_.c_str());
  float parameters[6];
  for (int i = 0; i < 6; ++i) parameters[i] = header.cell_[i];
  if (!SetCellParameters(parameters)) {
    PrintError("The cell parameters %g %g %g %g %g %g of the condition file describe no unit cell.\n",
               parameters[0], parameters[1], parameters[2], parameters[3], parameters[4], parameters[5]);
    return false;
  }
  // P 1 is where the cell starts; only a group the file named is built, so
  // that the grid choice sees the operators exactly when a group was given.
  if (header.spaceGroupNumber_ != 1 || header.spaceGroupSetting_ != 1) {
    if (cell_.SetGroup(header.spaceGroupNumber_, header.spaceGroupSetting_) == 0) {
      PrintError("The space group %d with setting %d of the condition file is not in the space-group table.\n",
                 header.spaceGroupNumber_, header.spaceGroupSetting_);
      return false;
    }
    cell_.BuildOperators();
  }
  if (!header.speciesSymbols_.empty()) {
    LoadElementTable(ProgramDirectory());
    for (size_t i = 0; i < header.speciesSymbols_.size(); ++i) {
      const double count = i < header.speciesCounts_.size() ? header.speciesCounts_[i] : 0.0;
      AddSpecies(header.speciesSymbols_[i].c_str(), count);
    }
  }
  return true;
}

bool MEMData::CountsMatchList() const {
  if (forbiddenCount_ < 0 || isolatedCount_ < 0 || groupedCount_ < 0 || unobservedCount_ < 0) return false;
  if (static_cast<size_t>(ReflectionCount()) != reflections_.size()) return false;
  if (groupCount_ != static_cast<int>(groupSizes_.size())) return false;
  long sum = 0;
  for (int size : groupSizes_) {
    if (size < 1) return false;
    sum += size;
  }
  return sum == groupedCount_;
}

bool MEMData::FinishReading() {
  // A data set without an observed reflection is refused after loading; the
  // grid's own reflections (millions for a large cell without a grid line)
  // would only have cost minutes and gigabytes first.
  if (isolatedCount_ + groupedCount_ > 0 && !AddGridReflections()) return false;

  const size_t groups = static_cast<size_t>(groupCount_);
  // The readers gathered one value per group; a reader that could not would
  // leave the arrays short, and the engine indexes them by group.
  groupValues_.resize(groups, 0.0);
  groupInvSigmas_.resize(groups, 0.0);
  groupCalc_.assign(groups, 0.0);

  const size_t all = reflections_.size();
  const size_t fitted = static_cast<size_t>(FittedCount());
  dSdFReal_.assign(all, 0.0);
  dSdFImag_.assign(all, 0.0);
  dCdA_.assign(fitted, 0.0);
  dCdB_.assign(fitted, 0.0);

  groupFlags_.resize(groups, 0);
  return true;
}
