// The MEM data set: settings, crystal, species, grid and the reflection list
// in its four blocks (forbidden, isolated, grouped, unobserved). The abstract
// base declares the grid-dependent operations that MEMData3D implements.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Vector.h"
#include "chemistry/Element.h"
#include "core/UnitCell.h"
#include "dataset/DefaultGrid.h"
#include "dataset/SpeciesScattering.h"
#include "dataset/StructureFactor.h"
#include "engine/EngineState.h"
#include "settings/DataSetHeader.h"
#include "settings/MEMSettings.h"

constexpr int kTitleCapacity = 80;

// Largest number of voxels along one axis that a data file may ask for; a
// larger grid could never be allocated and would only exhaust memory.
constexpr int kMaxGridDivisions = 4096;

// Smallest cell volume (cubic angstroms) a data set may describe.
constexpr double kMinCellVolume = 1.0;

class MEMData : public MEMEngineState {
public:
  MEMData();
  virtual ~MEMData();
  MEMData(const MEMData&) = delete;
  MEMData& operator=(const MEMData&) = delete;

  // Grid-dependent operations, in this order.
  virtual bool Load() = 0;
  // False, after a message, when the grid cannot be afforded.
  virtual bool AddGridReflections() = 0;
  virtual int WriteResults() = 0;

  // Ends every reader: symmetry completion and grid reflections, then the
  // group arrays and the per-reflection work arrays. False, after a message,
  // when the grid's reflections would not fit in memory.
  bool FinishReading();

  // Sets the six cell parameters of cell_, its basis and reciprocal basis.
  // False (basis unchanged) when the values describe no cell or one of less
  // than kMinCellVolume.
  bool SetCellParameters(const float parameters[6]);
  // voxelVolume_ from the cell volume and gridSize_ (0 without a grid).
  void UpdateVoxelVolume();
  // True when gridSize_ describes a grid (product at least 1).
  bool HasGrid() const;
  // After reading: a missing grid is chosen for resolution_ or, without
  // one, from the d_min of reflections_ and `more` (the reader's list of
  // unobserved records, if any); then the voxel volume follows. False,
  // after a message, when the grid is too large to be allocated (a tiny
  // resolution).
  bool ChooseGridIfMissing(const VectorBase* more = nullptr);

  // Takes over what a condition file said about the crystal: title, cell,
  // space group (with its operators) and species. False, after a message,
  // when its cell describes no cell or its group is not in the table.
  bool ApplyHeader(const DataSetHeader& header);
  // Appends one species found in the element table by its symbol.
  void AddSpecies(const char* symbol, double count);
  void SetTitle(const char* text);

  // Forbidden, isolated and grouped records; all records.
  int FittedCount() const { return forbiddenCount_ + isolatedCount_ + groupedCount_; }
  int ReflectionCount() const { return FittedCount() + unobservedCount_; }
  // True when the five counts and groupSizes_ describe reflections_ exactly.
  bool CountsMatchList() const;

  StructureFactorOSKA* Reflection(size_t i) const { return ItemAs<StructureFactorOSKA>(reflections_, i); }

  MEMSettings settings_;
  int threadCount_ = 0;
  int64_t prepTimeMs_ = 0;
  int64_t memTimeMs_ = 0;
  TypedVector<Element> species_;
  std::vector<double> speciesCounts_;
  double totalScattering_[2] = {0.0, 0.0};
  TotalScatteringSource totalScatteringSource_ = TotalScatteringSource::kDataFile;
  int gridSize_[3] = {-1, -1, -1};
  GridOrigin gridOrigin_ = GridOrigin::kDataFile;
  double dMin_ = 0.0;       // smallest d spacing of the file's reflections, when the grid came from it
  VectorBase reflections_;  // StructureFactorOSKA
  char title_[kTitleCapacity] = "MEM data calculated by OSKA.";
  UnitCell cell_;
  UnitCell ownGroupCell_;
  std::vector<int> groupFlags_;
  // Gathered by the readers before FinishReading, so that a group taken out
  // as systematically absent takes its value and uncertainty with it.
  std::vector<double> groupValues_;
  std::vector<double> groupInvSigmas_;
  std::vector<int> groupSizes_;
  int forbiddenCount_ = 0;
  int isolatedCount_ = 0;
  int groupedCount_ = 0;
  int groupCount_ = 0;
  int unobservedCount_ = 0;
  int latticePoints_ = 1;
  int centricity_ = 1;
  double voxelVolume_ = 0.0;

  // Engine work arrays sized by FinishReading (std::vector storage of
  // doubles is 16-byte aligned on the supported platform).
  std::vector<double> dSdFReal_;  // every reflection
  std::vector<double> dSdFImag_;
  std::vector<double> dCdA_;  // forbidden, isolated and grouped reflections
  std::vector<double> dCdB_;
  std::vector<double> groupCalc_;  // calculated value of each group
};
