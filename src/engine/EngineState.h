// The working state of the MEM engine and its operations. The data set
// object derives from MEMEngineState, so these fields and operations read as
// members of the data set; what the engine needs of the loaded data set is
// handed over once, as EngineInputs, when the run is prepared.
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

#include "base/Vector.h"
#include "engine/CellTransform.h"
#include "engine/CycleProgress.h"
#include "engine/GridSymmetry.h"
#include "engine/HandoverWatch.h"
#include "engine/ReflectionSet.h"
#include "engine/ThreadData.h"
#include "engine/ThreadTeam.h"
#include "lbfgs/VectorXDMP.h"
#include "run/ElapsedTime.h"
#include "settings/MEMSettings.h"

// weight_cn fractions above this many lambdas overflow the constraint; no run needs them.
constexpr double kMaxConstraintFraction = 1000.0;

class MEMData;
struct LbfgsOutcome;

// Values of pathOverride_.
enum TransformPath : int { kPathByCost = 0, kPathFft = 1, kPathDft = 2 };

// Values of centricity (and of the data set's centricity_).
enum Centricity : int { kAcentric = 1, kCentrosymmetric = 2 };

// Modes of EvaluateEntropy.
enum EntropyMode : int {
  // Densities summed, structure factors recomputed, then the constraint.
  kEntropyValueMode = 0,
  // The summed gradient left in rhoTotal_ (for TransformEntropyGradient);
  // the constraint on the structure factors as they are.
  kEntropyGradientMode = -1,
};

// What the engine reads from the loaded data set.
struct EngineInputs {
  MEMSettings* settings = nullptr;  // read, and written: lambda_, weightParams_
  int threadCount = 0;              // T; 0: measured with a parallel region
  // When set, threadCount is the most the run may use: the number of blocks
  // is then sized to the work (ThreadsForWork).
  bool sizeTeamToWork = false;
  int grid[3] = {0, 0, 0};
  double f000Plus = 0.0, f000Minus = 0.0;  // the two values of totalScattering_
  int latticePoints = 1;
  int centricity = kAcentric;  // a Centricity
  // Operations of the working crystal in list order (identity first,
  // primitive block before the centring copies), 16 column-major doubles.
  std::vector<std::array<double, 16>> operators;
  ReflectionSet reflections;
  // For the set-up summary.
  std::string title;
  double cell[6] = {1, 1, 1, 90, 90, 90};
  double volume = 1.0;
  std::string symbol = "P 1";
  int groupNumber = 1, groupSetting = 1;
  // The data set whose records and work arrays receive the results before
  // the result files are written (may be null).
  MEMData* dataSet = nullptr;
  // Elapsed-time counters of the run sequence (may be null).
  std::int64_t* prepTimeMs = nullptr;
  std::int64_t* memTimeMs = nullptr;
};

// One placed equivalent of a fitted reflection in the half-complex array.
struct CoefficientEntry {
  long position;
  int reflection;
  int equivalent;
  int signedMultiplicity;
  double c, s;
  // Acentric groups: the phase pair of the equivalent -h when it is listed
  // too (it falls in the half the transform does not store); mateC is NaN
  // when there is no such equivalent.
  double mateC, mateS;
};

// One generalized constraint of order n (2, 4, ..., 16).
struct Constraint {
  int order;
  int firstIsolated;
  int isolatedCount;
  int groupedCount;
  int groupCount;
  long voxelCount;
  double gaussianMoment;  // (n - 1)!!
};

class MEMEngineState {
public:
  MEMEngineState() = default;
  virtual ~MEMEngineState() = default;
  MEMEngineState(const MEMEngineState&) = delete;
  MEMEngineState& operator=(const MEMEngineState&) = delete;

  // Run preparation. Returns false (after a message) when the data cannot
  // be analysed on this grid.
  bool PrepareAnalysis(EngineInputs inputs, ElapsedCallback callback, double* mark);
  // Its steps.
  bool CheckRunInputs() const;
  bool StartingWeights();
  void BindVariables();
  void CreateConstraints();
  void ComputeRfDenominators();
  bool EvaluateStart();
  // The agreement values, entropies, multipliers and the other statistics
  // the report shows are all finite numbers.
  bool ResultsAreFinite() const;
  virtual void PrepareGrid();
  // Blocks for this run's size on `cores` cores (before PrepareGrid).
  int BlocksForWork(int cores) const;

  // Densities to structure factors and back.
  void ComputeStructureFactors(bool includeUnobserved);
  // The same with the blocks' totals made by totals(t, cell) for block t:
  // it must leave the block's rhoTotal_ up to date and, when cell is not
  // null, copy it there too (the block's slice of the cell array).
  template <class F>
  void ComputeStructureFactors(bool includeUnobserved, F totals);
  virtual void GatherStructureFactors(bool includeUnobserved);
  virtual void SpreadConstraintGradient();
  virtual void TransformEntropyGradient();
  virtual void BuildCoefficientMap();
  // The half-complex coefficients the run reads or writes: the reflections'
  // own positions and the placed equivalents of the fitted ones.
  CoefficientBox NeededCoefficients() const;

  // Weights and constraint.
  void ComputeWeights();
  void FitAutoWeights();
  void RefitAutoWeights();
  double EvaluateConstraint(int cycle);
  // Its steps.
  double ObservationCount() const { return refl_.isolatedCount + refl_.groupCount; }
  double NormalisationAndForbiddenTerm(double devPlus, double devMinus) const;
  double IsolatedResiduals();
  double GroupResiduals();
  void AgreementStatistics(double sabsF, double sabsG);
  double GeneralizedConstraintTerm(int i);
  double IsolatedConstraintTerm(int n, double c, double D);
  double AddGroupConstraintTerm(int n, double c, double D, double term);
  void AddForbiddenDerivatives();
  void ComputeConstraintSlope(double devPlus, double devMinus);

  // Entropy in an EntropyMode; g holds one pointer per gradient segment
  // (positive blocks, then negative blocks).
  void EvaluateEntropy(double* const* g, int mode);
  void EvaluateEntropy(VectorXDMP& g, int mode);

  // Iteration and its close.
  void RunAnalysis();
  // Returns true when `handover` (may be null) ended it to hand the run over.
  bool RunZSPA(int maxCycles, HandoverWatch* handover = nullptr);
  // ZSPA, then L-BFGS from its density when it slows down.
  // outcome (may be null): what the L-BFGS part left.
  void RunZspaThenLbfgs(LbfgsOutcome* outcome = nullptr);
  // Newton steps on the dual (algorithm 4); the combined algorithm where the
  // dual does not apply.
  void RunDual();
  // Why the iteration ended (see endReason_).
  std::string DescribeRunEnd() const;
  // The state a run starting from the blocks' densities has: channel
  // totals, structure factors, constraint and its gradient.
  void EvaluateCurrentDensities();
  void FinalStatistics();
  // Its steps.
  void ComputeCentralMoments();
  std::vector<float> NormalisedResiduals() const;
  void VariablesFromDensities();
  void ComputeGradientSpread();
  // Result files are written by the output stage; nothing is written yet.
  // Returns the number of files that failed.
  virtual int WriteResults() { return 0; }
  // Prior and restart densities from density files, read by the output
  // stage into the blocks (asymmetric-unit order); nothing is read yet.
  virtual void ReadPriorDensities() {}
  // False when the restart file exists but cannot be read: the run stops.
  virtual bool ReadRestartDensities() { return true; }

  // Engine state of the run.
  EngineInputs in_;
  ReflectionSet& refl_ = in_.reflections;
  int blockCount_ = 0;  // T: the data set's threadCount_ (measured when 0), fixed at preparation
  // Threads of the next parallel region: the blocks, fewer while the
  // iteration's governor finds the cores busy with other work.
  int Team() const { return std::max(1, std::min(blockCount_, omp_get_max_threads())); }
  TeamGovernor* governor_ = nullptr;  // during RunAnalysis only
  long cellVoxelCount_ = 0;
  int opCount_ = 0;
  int nasym_ = 0;
  TypedVector<ThreadData> threads_;
  bool useFFT_ = false;
  int pathOverride_ = kPathByCost;  // a TransformPath (to compare the two paths)
  std::vector<const double*> cellPointers_;
  // The asymmetric unit is the whole cell in cell order (P 1): voxel k of
  // the unit is cell voxel k, and the cell array is filled and read without
  // cellPointers_.
  bool cellIsUnit_ = false;
  bool restartUnusable_ = false;  // the restart file exists but could not be read
  // The cell array from the blocks' totals through cellPointers_.
  void GatherTotalsIntoCell();
  std::vector<double> cellReal_;
  std::vector<std::complex<double>> cellComplex_;
  std::array<size_t, 3> fftShape_{{0, 0, 0}};
  std::array<size_t, 3> fftAxes_{{2, 1, 0}};
  CellTransform transform_;
  TransformLibrary transformLibrary_ = CellTransform::DefaultLibrary();
  bool pruneTransforms_ = true;         // skip the lines that hold no needed coefficient
  RowPass rowPass_ = RowPass::kByCost;  // the pruned transforms' x pass
  std::vector<CoefficientEntry> coefficientMap_;
  std::vector<IntegerOperation> operations_;  // kept for the phase tables only during set-up
  std::array<double, 3> multipliers_{{1.0, 0.0, 0.0}};
  std::vector<Constraint> constraints_;
  // The L-BFGS variables (views of the blocks' varPlus_, then varMinus_
  // arrays) and a gradient of the same segments; gradientSegments_ lists the
  // gradient's segment starts.
  VectorXDMP variables_;
  VectorXDMP gradient_;
  std::vector<double*> gradientSegments_;
  std::vector<double*> segmentScratch_;
  ElapsedCallback timingCallback_ = nullptr;
  double* timingMark_ = nullptr;

  // Fit (weights, constraint, statistics).
  double meanWeight_ = 0.0;
  double conf_ = 0, cong_ = 0, constr_ = 0, rf_ = 0, wrf_ = 0, wconstr_ = 0, dCdR_ = 0;
  double sumFo_ = 0, sumFoSqQ_ = 0, sumGobs_ = 0, sumGobsSqV_ = 0;  // RF denominators
  double initialRf_ = 0, initialWrf_ = 0, initialConstr_ = 0, initialConf_ = 0, initialCong_ = 0;

  // Entropy.
  double entropyPlus_ = 0, entropyMinus_ = 0, calcPlus_ = 0, calcMinus_ = 0;

  // Iteration.
  // The algorithm running (after the run: the one that ended it); set by
  // the preparation, changed when a combined run hands over.
  int phaseAlgorithm_ = kAlgorithmLbfgs;
  int handoverCycle_ = 0;  // the cycle at which ZSPA handed over to L-BFGS; 0: none
  HandoverRule handoverRule_ = kZspaHandoverRule;
  int cycle_ = 0;
  double lambda1_ = 0.0;
  bool iterationStopped_ = false;  // ended by a fault or a stall, not by convergence or the cycle limit
  bool iterationRunning_ = false;  // result files written now are a checkpoint, not the end
  // The uncertainty scale (scale_sigma) at which the smallest CONSTR of a run
  // that stalled above 1 would be 1; 0 when the run did not stall.
  double unfittableScale_ = 0.0;
  CycleProgress progress_;  // the cycles of the iteration, for the cycle log
  // Why the iteration ended, in a sentence for the report (set at its end).
  std::string endReason_;
  // Results of an L-BFGS run for the report: Q, <dQ/dR> and the rms of the
  // density gradient at the last iteration.
  double objective_ = 0.0, dQdR_ = 0.0, densityGradientRms_ = 0.0;

  // Final statistics.
  std::array<double, 8> centralMoments_{};
  std::array<int, 8> momentOrders_{};
  std::vector<std::pair<int, int>> residualHistogram_;
  double gradientSpreadPlus_ = 0, gradientSpreadMinus_ = 0;

  // Helpers shared by the engine's files.
  template <class F>
  void ForEachBlock(F f);
  // f(t, start, length) over contiguous chunks of count items.
  template <class F>
  void ForEachChunk(long count, F f);
  // Sums that steer the iteration are formed over tiles of fixed size (in
  // list order) and the tile sums added in order: the result is the same for
  // every thread count, not only for every timing.
  static constexpr long kTile = 512;
  std::vector<double> tileSums_;  // kTileSlots per tile
  static constexpr int kTileSlots = 2;
  template <class F>
  void ForEachTile(long count, F f);  // f(tile, start, length)
  double SumTiles(long count, int slot) const;
  // Sums over the voxels of the asymmetric unit are formed per voxel tile
  // (kVoxelTile voxels in list order; the blocks start on tile boundaries,
  // the minimiser's reductions use the same tiles) and the tile sums added
  // in order: no sum depends on the blocks, that is on the thread count.
  static constexpr int kVoxelTile = VectorXDMP::kTileLength;
  static constexpr int kVoxelTileSlots = 4;
  std::vector<double> voxelTileSums_;  // kVoxelTileSlots per tile
  // f(first, last, sums) for each tile of block t, in order: the block's
  // voxels first .. last-1 and the tile's kVoxelTileSlots sums, zeroed.
  template <class F>
  void ForEachTileOfBlock(int t, F f);
  // Sum of one slot over all voxel tiles, in order.
  double SumVoxelTiles(int slot) const;
  // Sums over the asymmetric unit: f(block, first, last, sum0, sum1) adds
  // the block's voxels first .. last-1, tile by tile.
  template <class F>
  void SumOverVoxels(F f, double& sum0, double& sum1);
  bool AllFinite() const;
  void RestoreAcceptedDensities();
  bool CheckReflectionRange() const;
  // Every operator maps the grid onto itself: an integer rotation part of
  // determinant +1 or -1 and a bounded translation.
  bool CheckOperators() const;
  // F(000) of each channel finite and of its channel's sign, not both zero.
  bool CheckChannelTotals() const;
  // The agreement values of the starting densities are finite.
  bool StartIsFinite() const;
  bool WeightsAreFinite() const;
  bool CheckEntropyParameters() const;
  // weight_cn: finite fractions from 0 to kMaxConstraintFraction, one positive.
  bool CheckConstraintFractions() const;
  // The results into the data set's records and arrays (when there is one).
  void PublishResults() const;
  // DFT path: A and B of reflections 0 .. count-1 from the blocks' totals,
  // each reflection summed over the whole asymmetric unit in list order.
  void SumPhaseTables(int count, double* A, double* B);
  void PrintSetupSummary() const;
};

// Thread t works on block t; should the runtime grant fewer threads, each
// takes the blocks t, t + team, ... so every block is still done once.
template <class F>
void MEMEngineState::ForEachBlock(F f) {
  const int blocks = blockCount_;
#pragma omp parallel num_threads(Team())
  {
    for (int t = omp_get_thread_num(); t < blocks; t += omp_get_num_threads()) f(t);
  }
}

template <class F>
void MEMEngineState::ComputeStructureFactors(bool includeUnobserved, F totals) {
  // Once per evaluation: the team follows the cores other work leaves free.
  if (governor_ != nullptr) governor_->Update();
  if (useFFT_) {
    // The blocks' totals, then every cell voxel takes its orbit's total: one
    // region, with a barrier between the two unless the totals are written
    // into the cell array directly.
    double* real = cellReal_.data();
    const bool direct = cellIsUnit_;
    const int blocks = blockCount_;
#pragma omp parallel num_threads(Team())
    {
      for (int t = omp_get_thread_num(); t < blocks; t += omp_get_num_threads()) {
        totals(t, direct ? real + threads_[static_cast<size_t>(t)]->firstVoxel_ : nullptr);
      }
      if (!direct) {
#pragma omp barrier
        GatherTotalsIntoCell();
      }
    }
    transform_.Forward();
  } else {
    ForEachBlock([&](int t) { totals(t, nullptr); });
  }
  GatherStructureFactors(includeUnobserved);
}

template <class F>
void MEMEngineState::ForEachChunk(long count, F f) {
  const int chunks = blockCount_;
#pragma omp parallel num_threads(Team())
  {
    for (int t = omp_get_thread_num(); t < chunks; t += omp_get_num_threads()) {
      long start = 0, length = 0;
      ChunkRange(count, t, chunks, start, length);
      f(t, start, length);
    }
  }
}

template <class F>
void MEMEngineState::ForEachTile(long count, F f) {
  const long tiles = (count + kTile - 1) / kTile;
#pragma omp parallel for schedule(static) num_threads(Team())
  for (long tile = 0; tile < tiles; ++tile) {
    const long start = tile * kTile;
    f(tile, start, std::min(kTile, count - start));
  }
}

template <class F>
void MEMEngineState::ForEachTileOfBlock(int t, F f) {
  const ThreadData* block = threads_[static_cast<size_t>(t)];
  double* sums = voxelTileSums_.data() + static_cast<size_t>(block->firstVoxel_ / kVoxelTile) * kVoxelTileSlots;
  for (int first = 0; first < block->voxelCount_; first += kVoxelTile, sums += kVoxelTileSlots) {
    std::fill(sums, sums + kVoxelTileSlots, 0.0);
    f(first, std::min(first + kVoxelTile, block->voxelCount_), sums);
  }
}

template <class F>
void MEMEngineState::SumOverVoxels(F f, double& sum0, double& sum1) {
  ForEachBlock([&](int t) {
    ThreadData* block = threads_[static_cast<size_t>(t)];
    ForEachTileOfBlock(t, [&](int first, int last, double* sums) { f(block, first, last, sums[0], sums[1]); });
  });
  sum0 = SumVoxelTiles(0);
  sum1 = SumVoxelTiles(1);
}
