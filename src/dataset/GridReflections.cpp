// AddGridReflections: symmetry completion of the observed reflections and,
// for intensity data, the Patterson group with the grid-derived forbidden
// and unobserved reflections.
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/ReflectionSymmetry.h"
#include "dataset/MEMData3D.h"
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
    PrintError("The Patterson group %s is not in the space-group table; the crystal's own group is used.\n",
               laue);
  }
}

}  // namespace

void MEMData3D::AddGridReflections() {
  const bool intensity = settings_.intensityData_ == 1;
  if (intensity) TakePattersonGroup(*this);
  if (cell_.number_ > 0) cell_.BuildOperators();

  const bool friedelCheck = cell_.centrosymmetric_ == 0;
  const VectorBase& operators = cell_.operators_;
  const MatrixD& reciprocal = cell_.reciprocalBasis_;

  // Each block (and each group) is expanded on its own so that the counts
  // follow the reflections the symmetry takes out.
  VectorBase absent;
  VectorBase forbiddenHead = TakeRange(reflections_, 0, static_cast<size_t>(forbiddenCount_));
  size_t position = forbiddenHead.size();

  VectorBase isolated = TakeRange(reflections_, position, static_cast<size_t>(isolatedCount_));
  position += isolated.size();
  ExpandReflections(isolated, absent, operators, reciprocal, 3, friedelCheck);

  std::vector<VectorBase> groups;
  std::vector<int> keptSizes;
  std::vector<double> keptValues;
  std::vector<double> keptInvSigmas;
  int droppedGroups = 0;
  for (size_t g = 0; g < groupSizes_.size(); ++g) {
    VectorBase members = TakeRange(reflections_, position, static_cast<size_t>(groupSizes_[g]));
    position += members.size();
    ExpandReflections(members, absent, operators, reciprocal, 3, friedelCheck);
    if (members.empty()) {
      ++droppedGroups;
      continue;
    }
    keptSizes.push_back(static_cast<int>(members.size()));
    keptValues.push_back(g < groupValues_.size() ? groupValues_[g] : 0.0);
    keptInvSigmas.push_back(g < groupInvSigmas_.size() ? groupInvSigmas_[g] : 0.0);
    groups.push_back(std::move(members));
  }

  VectorBase unobserved = TakeRange(reflections_, position, static_cast<size_t>(unobservedCount_));
  ExpandReflections(unobserved, absent, operators, reciprocal, 3, friedelCheck);

  if (!absent.empty()) {
    PrintError("%d reflections are systematically absent in %s and are left out", static_cast<int>(absent.size()),
               cell_.symbol_);
    if (droppedGroups > 0) PrintError(" (%d groups with them)", droppedGroups);
    PrintError(".\n");
  }

  VectorBase observed;
  observed.append(isolated);
  int grouped = 0;
  for (VectorBase& members : groups) {
    grouped += static_cast<int>(members.size());
    observed.append(members);
  }
  observed.append(unobserved);

  isolatedCount_ = static_cast<int>(isolated.size());
  groupedCount_ = grouped;
  groupCount_ = static_cast<int>(keptSizes.size());
  groupSizes_ = keptSizes;
  groupValues_ = keptValues;
  groupInvSigmas_ = keptInvSigmas;
  unobservedCount_ = static_cast<int>(unobserved.size());

  VectorBase forbidden;
  forbidden.append(forbiddenHead);
  VectorBase generated;
  if (intensity) {
    int bounds[3];
    for (int k = 0; k < 3; ++k) {
      const int divisions = std::min(std::max(gridSize_[k], 0), kMaxGridDivisions);
      bounds[k] = std::max(divisions / 2 - 1, 0);
    }
    StructureFactorOSKA* templ = new StructureFactorOSKA();
    templ->invSigma_ = 0.0;
    templ->weight_ = 1.0;
    GenerateReflections(generated, *templ, operators, reciprocal, bounds, true, 0.0, 0.0);
    delete templ;
    VectorBase newForbidden;
    ExpandReflections(generated, newForbidden, ownGroupCell_.operators_, ownGroupCell_.reciprocalBasis_, 3,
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
    unobservedCount_ += static_cast<int>(generated.size());
  }
  forbiddenCount_ = static_cast<int>(forbidden.size());

  VectorBase list;
  list.reserve(forbidden.size() + observed.size() + generated.size());
  list.append(forbidden);
  list.append(observed);
  list.append(generated);
  reflections_.swap(list);
}
