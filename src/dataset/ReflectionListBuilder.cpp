/*
 * Arranges the records read from an .hkl or .ffo file into the data set's block layout. It first
 * requires a cell and a grid, then expands the observed and unobserved lists by the space group
 * and drops systematic absences. Observed records whose d spacings overlap within deltaD_ are
 * grouped. reflections_ is swapped out at the start and swapped back at the end, rebuilt as
 * isolated, grouped and unobserved records with matching counts and group vectors. A group whose
 * value or uncertainty is not finite moves its members to the unobserved records.
 */
#include "dataset/ReflectionListBuilder.h"

#include <cmath>
#include <vector>

#include "core/ReflectionSymmetry.h"
#include "dataset/DSpacingGroups.h"
#include "dataset/MeasurementCheck.h"
#include "run/Messages.h"

namespace {

// The value and inverse uncertainty of one group of overlapping reflections.
struct GroupValue {
  double value = 0.0;
  double invSigma = 0.0;
};

// The value is the multiplicity-weighted mean of fObs_[0]: members with m=2, A=10 and m=4, A=16
// give 84/6 = 14. When any member has a positive fObs_[1], invSigma is
// sqrt(scio*sumB)/(0.5*value). Otherwise it is sumM/sum(m/invSigma): with m 2, invSigma 0.5 and m
// 4, invSigma 1 this gives 6/8 = 0.75. An empty group or a zero value is not finite; TakeBlocks
// checks for that.
GroupValue ValueOfGroup(const MEMData& data, const VectorBase& list, const std::vector<size_t>& members) {
  double sumM = 0.0;
  double sumMA = 0.0;
  double positiveB = 0.0;
  double sigmaSum = 0.0;
  for (size_t position : members) {
    const StructureFactorOSKA& record = *static_cast<const StructureFactorOSKA*>(list[position]);
    const double m = Multiplicity(record);
    sumM += m;
    sumMA += m * record.fObs_[0];
    if (record.fObs_[1] > 0.0) {
      positiveB += record.fObs_[1];
    } else {
      sigmaSum += m / record.invSigma_;
    }
  }
  GroupValue group;
  group.value = sumMA / sumM;
  if (positiveB > 0.0) {
    const double scio = static_cast<double>(data.settings_.scio_);
    group.invSigma = std::sqrt(scio * positiveB) / (0.5 * group.value);
  } else {
    group.invSigma = sumM / sigmaSum;
  }
  return group;
}

// A cell nobody gave: the data set still holds the unit cube it starts with.
bool HasNoCell(const UnitCell& cell) {
  // Exact float comparisons: only the untouched starting values count as having no cell.
  const float start[6] = {1.0f, 1.0f, 1.0f, 90.0f, 90.0f, 90.0f};
  for (int i = 0; i < 6; ++i) {
    if (cell.cell_[i] != start[i]) return false;
  }
  return true;
}

void ExpandBoth(MEMData& data, VectorBase& observed, VectorBase& unobserved) {
  UnitCell& cell = data.cell_;
  // The Friedel check is requested only when centrosymmetric_ is 0. Both expansions share one
  // absent list, so the message counts the absences from both lists.
  const bool friedelCheck = cell.centrosymmetric_ == 0;
  VectorBase absent;
  ExpandReflections(observed, absent, cell.operators_, cell.reciprocalBasis_, 3, friedelCheck);
  ExpandReflections(unobserved, absent, cell.operators_, cell.reciprocalBasis_, 3, friedelCheck);
  if (!absent.empty()) {
    PrintError("%d reflections are systematically absent in %s and are left out.\n",
               static_cast<int>(absent.size()), cell.symbol_);
  }
}

std::vector<double> SpacingsOf(const VectorBase& list) {
  std::vector<double> spacings(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const double invD = static_cast<const StructureFactor*>(list[i])->invD_;
    // A record with a non-positive invD_ gets an infinite spacing instead of a division by zero.
    spacings[i] = invD > 0.0 ? 1.0 / invD : HUGE_VAL;
  }
  return spacings;
}

// Lays out the blocks: isolated, the groups one after another, unobserved.
void TakeBlocks(MEMData& data, VectorBase& observed, VectorBase& unobserved, const DSpacingGrouping& grouping) {
  VectorBase list;
  list.reserve(observed.size() + unobserved.size());
  // The grouping's positions index into observed as it stands after the expansion.
  for (size_t position : grouping.isolated) list.add(observed[position]);
  const int isolated = static_cast<int>(list.size());
  int unusableMembers = 0;
  int grouped = 0;
  for (const std::vector<size_t>& members : grouping.groups) {
    const GroupValue group = ValueOfGroup(data, observed, members);
    if (!IsUsableInverseSigma(group.invSigma) || !std::isfinite(group.value)) {
      for (size_t position : members) {
        ++unusableMembers;
        StructureFactorOSKA* record = static_cast<StructureFactorOSKA*>(observed[position]);
        // The set-aside members are zeroed and appended to unobserved, so they are included in
        // unobservedCount_ and are not lost.
        record->fObs_[0] = record->fObs_[1] = 0.0;
        record->invSigma_ = 0.0;
        unobserved.add(record);
      }
      continue;
    }
    for (size_t position : members) {
      StructureFactorOSKA* record = static_cast<StructureFactorOSKA*>(observed[position]);
      record->invSigma_ = group.invSigma;
      list.add(record);
    }
    data.groupSizes_.push_back(static_cast<int>(members.size()));
    data.groupValues_.push_back(group.value);
    data.groupInvSigmas_.push_back(group.invSigma);
    grouped += static_cast<int>(members.size());
  }
  if (unusableMembers > 0) {
    PrintError("%d members of groups whose value or uncertainty is not finite were set aside (unobserved).\n",
               unusableMembers);
  }
  // The unobserved records, including any set-aside members, come after all the groups.
  list.append(unobserved);
  data.isolatedCount_ = isolated;
  data.groupedCount_ = grouped;
  data.groupCount_ = static_cast<int>(data.groupSizes_.size());
  data.unobservedCount_ = static_cast<int>(unobserved.size());
  // The same record pointers taken from observed become the data set's list.
  data.reflections_.swap(list);
}

}  // namespace

int Multiplicity(const StructureFactor& record) {
  const int listed = static_cast<int>(record.EquivalentCount());
  // Three listed equivalents with the Friedel opposite missing give 6.
  return (record.flags_ & StructureFactor::kFriedelMateMissing) != 0 ? 2 * listed : listed;
}

bool BuildReflectionList(MEMData& data, VectorBase& unobserved) {
  if (HasNoCell(data.cell_)) {
    PrintError(
        "The reflection file gives no unit cell: name the data file in a condition file with the "
        "keywords cell and space_group.\n");
    return false;
  }
  // The grid is chosen before the expansion.
  if (!data.ChooseGridIfMissing(&unobserved)) return false;
  const float* cell = data.cell_.cell_;
  PrintMessage("%g %g %g %g %g %g\n", cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  // The printed spacing is resolution_ when it is positive, otherwise DefaultVoxelSpacing(dMin_).
  const double spacing =
      data.settings_.resolution_ > 0.0 ? data.settings_.resolution_ : DefaultVoxelSpacing(data.dMin_);
  PrintMessage("%d %d %d %g %g\n", data.gridSize_[0], data.gridSize_[1], data.gridSize_[2], data.voxelVolume_,
               spacing);

  VectorBase observed;
  // observed takes the records, leaving reflections_ empty until TakeBlocks swaps the new list in.
  observed.swap(data.reflections_);
  ExpandBoth(data, observed, unobserved);
  const DSpacingGrouping grouping = GroupByDSpacing(SpacingsOf(observed), data.settings_.deltaD_);
  TakeBlocks(data, observed, unobserved, grouping);
  return data.FinishReading();
}
