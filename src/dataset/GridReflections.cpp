// AddGridReflections: symmetry completion of the observed reflections and,
// for intensity data, the Patterson group with the grid-derived forbidden
// and unobserved reflections.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/CellMetric.h"
#include "core/ReflectionSymmetry.h"
#include "dataset/MEMData3D.h"
#include "engine/MemoryBudget.h"
#include "lbfgs/LambdaControl.h"
#include "run/Messages.h"

namespace {

// Moves `count` records from position `start` of `source` into a new list.
VectorBase TakeRange(const VectorBase& source, size_t start, size_t count) {
  VectorBase part;
  part.reserve(count);
  for (size_t i = start; i < start + count && i < source.size(); ++i) part.add(source[i]);
  return part;
}

// The own group moves to ownGroupCell_ (with the cell's geometry) and the
// working cell takes the Patterson group of that group.
void TakePattersonGroup(MEMData& data) {
  UnitCell& own = data.ownGroupCell_;
  UnitCell& cell = data.cell_;
  for (int i = 0; i < 6; ++i) {
    own.cell_[i] = cell.cell_[i];
    own.cellSigma_[i] = cell.cellSigma_[i];
  }
  own.basis_ = cell.basis_;
  own.reciprocalBasis_ = cell.reciprocalBasis_;
  if (cell.systemCode_ == 0) {
    // A group known only by its operators keeps them.
    own.systemCode_ = 0;
    std::snprintf(own.symbol_, sizeof own.symbol_, "%s", cell.symbol_);
    own.operators_ = cell.operators_;
  } else {
    own.SetGroup(cell.number_, cell.setting_);
  }
  own.BuildOperators();

  char laue[32] = {0};
  cell.LaueSymbol(laue, sizeof laue);
  if (cell.SetGroupBySymbolOrigin2(laue) == 0) {
    PrintError("The Patterson group %s is not in the space-group table; the crystal's own group is used.\n", laue);
  }
}

// The observed blocks after symmetry completion, each expanded on its own so
// that the counts follow the reflections the symmetry takes out.
struct ExpandedBlocks {
  VectorBase forbiddenHead;
  VectorBase isolated;
  std::vector<VectorBase> groups;
  std::vector<int> groupSizes;
  std::vector<double> groupValues;
  std::vector<double> groupInvSigmas;
  int droppedGroups = 0;
  VectorBase unobserved;
  VectorBase absent;
};

ExpandedBlocks ExpandObservedBlocks(const MEMData& data, bool friedelCheck) {
  const VectorBase& operators = data.cell_.operators_;
  const MatrixD& reciprocal = data.cell_.reciprocalBasis_;
  ExpandedBlocks blocks;
  blocks.forbiddenHead = TakeRange(data.reflections_, 0, static_cast<size_t>(data.forbiddenCount_));
  size_t position = blocks.forbiddenHead.size();

  blocks.isolated = TakeRange(data.reflections_, position, static_cast<size_t>(data.isolatedCount_));
  position += blocks.isolated.size();
  ExpandReflections(blocks.isolated, blocks.absent, operators, reciprocal, 3, friedelCheck);

  for (size_t g = 0; g < data.groupSizes_.size(); ++g) {
    VectorBase members = TakeRange(data.reflections_, position, static_cast<size_t>(data.groupSizes_[g]));
    position += members.size();
    ExpandReflections(members, blocks.absent, operators, reciprocal, 3, friedelCheck);
    if (members.empty()) {
      ++blocks.droppedGroups;
      continue;
    }
    blocks.groupSizes.push_back(static_cast<int>(members.size()));
    blocks.groupValues.push_back(g < data.groupValues_.size() ? data.groupValues_[g] : 0.0);
    blocks.groupInvSigmas.push_back(g < data.groupInvSigmas_.size() ? data.groupInvSigmas_[g] : 0.0);
    blocks.groups.push_back(std::move(members));
  }

  blocks.unobserved = TakeRange(data.reflections_, position, static_cast<size_t>(data.unobservedCount_));
  ExpandReflections(blocks.unobserved, blocks.absent, operators, reciprocal, 3, friedelCheck);
  return blocks;
}

void ReportAbsentReflections(const ExpandedBlocks& blocks, const char* symbol) {
  if (blocks.absent.empty()) return;
  PrintError("%d reflections are systematically absent in %s and are left out",
             static_cast<int>(blocks.absent.size()), symbol);
  if (blocks.droppedGroups > 0) PrintError(" (%d groups with them)", blocks.droppedGroups);
  PrintError(".\n");
}

// Isolated, grouped and unobserved reflections in list order; the data set's
// counts and group arrays take the expanded blocks' values.
VectorBase JoinObservedBlocks(ExpandedBlocks& blocks, MEMData& data) {
  VectorBase observed;
  observed.append(blocks.isolated);
  int grouped = 0;
  for (VectorBase& members : blocks.groups) {
    grouped += static_cast<int>(members.size());
    observed.append(members);
  }
  observed.append(blocks.unobserved);

  data.isolatedCount_ = static_cast<int>(blocks.isolated.size());
  data.groupedCount_ = grouped;
  data.groupCount_ = static_cast<int>(blocks.groupSizes.size());
  data.groupSizes_ = blocks.groupSizes;
  data.groupValues_ = blocks.groupValues;
  data.groupInvSigmas_ = blocks.groupInvSigmas;
  data.unobservedCount_ = static_cast<int>(blocks.unobserved.size());
  return observed;
}

// Intensity data: every reflection within the grid's range is generated in
// the Patterson group. Those absent in the crystal's own group are appended
// to `forbidden`; the others not observed are returned, to be estimated.
VectorBase GenerateGridReflections(const MEMData& data, VectorBase& observed, VectorBase& forbidden,
                                   bool friedelCheck) {
  const VectorBase& operators = data.cell_.operators_;
  const MatrixD& reciprocal = data.cell_.reciprocalBasis_;
  int bounds[3];
  for (int k = 0; k < 3; ++k) {
    const int divisions = std::min(std::max(data.gridSize_[k], 0), kMaxGridDivisions);
    bounds[k] = std::max(divisions / 2 - 1, 0);
  }
  VectorBase generated;
  StructureFactorOSKA* templ = new StructureFactorOSKA();
  templ->invSigma_ = 0.0;
  templ->weight_ = 1.0;
  GenerateReflections(generated, *templ, operators, reciprocal, bounds, true, 0.0, 0.0);
  delete templ;
  VectorBase newForbidden;
  ExpandReflections(generated, newForbidden, data.ownGroupCell_.operators_, data.ownGroupCell_.reciprocalBasis_, 3,
                    true);
  VectorBase discarded;
  ExpandReflections(newForbidden, discarded, operators, reciprocal, 3, true);
  forbidden.append(newForbidden);
  // The test against the own group left the own group's equivalents and
  // translation phases on the generated reflections; the density they are
  // calculated from has the Patterson symmetry, so they take its
  // equivalents back (none of them is absent there).
  ExpandReflections(generated, discarded, operators, reciprocal, 3, friedelCheck);
  RemoveObserved(generated, observed, operators, reciprocal, 3);
  return generated;
}

// A group cannot be used with a cell whose metric it does not keep: the
// equivalents of a reflection would not share its d-spacing.
bool CellFitsItsGroup(const UnitCell& cell) {
  std::string needs;
  if (CellHasGroupMetric(cell, needs)) return true;
  const float* p = cell.cell_;
  PrintError("The cell %g %g %g %g %g %g does not have the symmetry of the space group %s, which needs %s.\n", p[0],
             p[1], p[2], p[3], p[4], p[5], cell.symbol_, needs.c_str());
  return false;
}

}  // namespace

bool MEMData3D::AddGridReflections() {
  const bool intensity = settings_.intensityData_ == 1;
  if (intensity) TakePattersonGroup(*this);
  if (cell_.number_ > 0) cell_.BuildOperators();
  if (!CellFitsItsGroup(intensity ? ownGroupCell_ : cell_)) return false;
  // The grid's reflections are as many as its voxels over the operators: a
  // grid the analysis could not hold is refused before they are generated.
  const int operators = static_cast<int>(std::max<size_t>(cell_.operators_.size(), 1));
  const int64_t unknowns = static_cast<int64_t>(gridSize_[0]) * gridSize_[1] * gridSize_[2] / operators;
  if (intensity && !CheckGridFitsInMemory(gridSize_, operators, CorrectionPairsFor(settings_, unknowns)))
    return false;
  const bool friedelCheck = cell_.centrosymmetric_ == 0;

  ExpandedBlocks blocks = ExpandObservedBlocks(*this, friedelCheck);
  ReportAbsentReflections(blocks, cell_.symbol_);
  VectorBase observed = JoinObservedBlocks(blocks, *this);

  VectorBase forbidden;
  forbidden.append(blocks.forbiddenHead);
  VectorBase generated;
  if (intensity) {
    generated = GenerateGridReflections(*this, observed, forbidden, friedelCheck);
    unobservedCount_ += static_cast<int>(generated.size());
  }
  forbiddenCount_ = static_cast<int>(forbidden.size());

  VectorBase list;
  list.reserve(forbidden.size() + observed.size() + generated.size());
  list.append(forbidden);
  list.append(observed);
  list.append(generated);
  reflections_.swap(list);
  return true;
}
