// Run preparation: weights, the asymmetric unit, the path choice, the
// per-thread blocks, the starting evaluation and cycle 0.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <omp.h>

#include "engine/EngineState.h"
#include "engine/MemoryBudget.h"
#include "lbfgs/LambdaControl.h"
#include "run/Messages.h"

namespace {

// The count starts at 1 and is then set to the size of the team the parallel region actually
// starts; the single construct lets one thread write it.
int MeasureThreadCount() {
  int count = 1;
#pragma omp parallel
  {
#pragma omp single
    count = omp_get_num_threads();
  }
  return count;
}

}  // namespace

double MEMEngineState::SumTiles(long count, int slot) const {
  // Rounds up to whole tiles: count 1000 with kTile 256 gives 4 tiles. The sums are stored tile by
  // tile with kTileSlots each, and slot selects one of them.
  const long tiles = (count + kTile - 1) / kTile;
  double sum = 0.0;
  for (long tile = 0; tile < tiles; ++tile) sum += tileSums_[static_cast<size_t>(tile * kTileSlots + slot)];
  return sum;
}

double MEMEngineState::SumVoxelTiles(int slot) const {
  double sum = 0.0;
  // Slots interleave kVoxelTileSlots per tile, so this stride visits the chosen slot in every
  // tile.
  for (size_t k = static_cast<size_t>(slot); k < voxelTileSums_.size(); k += kVoxelTileSlots)
    sum += voxelTileSums_[k];
  return sum;
}

// The half-complex lookup reaches |h| <= N1/2, |k| < N2 and |l| < N3;
// anything beyond would index outside the transform's array.
bool MEMEngineState::CheckOperators() const {
  // Far beyond any crystallographic value, and small enough that the grid
  // arithmetic on the rounded entries stays within int.
  constexpr double kLargestEntry = 1000.0;
  // Each operator is a 4x4 matrix stored by column: rotation entry (r, c) sits at r + 4c and the
  // translation at 12 + r.
  for (size_t k = 0; k < in_.operators.size(); ++k) {
    const std::array<double, 16>& m = in_.operators[k];
    bool usable = true;
    double w[3][3];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const double v = m[static_cast<size_t>(r + 4 * c)];
        w[r][c] = std::round(v);
        // Each rotation entry must be finite, within kLargestEntry and within 1e-6 of an integer;
        // the rounded value is kept for the determinant.
        if (!std::isfinite(v) || std::fabs(v) > kLargestEntry || std::fabs(v - w[r][c]) > 1e-6) usable = false;
      }
      const double t = m[static_cast<size_t>(r + 12)];
      if (!std::isfinite(t) || std::fabs(t) > kLargestEntry) usable = false;
    }
    if (usable) {
      const double det = w[0][0] * (w[1][1] * w[2][2] - w[1][2] * w[2][1]) -
                         w[0][1] * (w[1][0] * w[2][2] - w[1][2] * w[2][0]) +
                         w[0][2] * (w[1][0] * w[2][1] - w[1][1] * w[2][0]);
      // The rounded entries are integers of at most 1000, so the determinant is computed exactly
      // and can be compared to 1 exactly; for example diag(-1,-1,1) gives 1.
      usable = std::fabs(det) == 1.0;
    }
    if (!usable) {
      PrintError(
          "Symmetry operator %d is not a crystallographic operation: its rotation part is not an "
          "integer matrix of determinant 1 or -1.\n",
          static_cast<int>(k) + 1);
      // Reports the first unusable operator, counted from 1, and checks no further.
      return false;
    }
  }
  return true;
}

bool MEMEngineState::CheckReflectionRange() const {
  const int* n = in_.grid;
  for (int j = 0; j < refl_.AllCount(); ++j) {
    const int* h = refl_.OwnIndices(j);
    // Only each reflection's own indices are checked. On a 64 x 64 x 64 grid the limits are |h| <=
    // 32, |k| < 64 and |l| < 64.
    if (std::abs(h[0]) > n[0] / 2 || std::abs(h[1]) >= n[1] || std::abs(h[2]) >= n[2]) {
      PrintError(
          "Reflection %d %d %d lies outside the index range of the %d x %d x %d grid "
          "(|h| <= %d, |k| < %d, |l| < %d).\n",
          h[0], h[1], h[2], n[0], n[1], n[2], n[0] / 2, n[1], n[2]);
      return false;
    }
  }
  return true;
}

bool MEMEngineState::CheckChannelTotals() const {
  const double plus = in_.f000Plus, minus = in_.f000Minus;
  // Written as a negation so that a NaN total also fails, since every comparison with NaN is
  // false.
  if (!(std::isfinite(plus) && plus >= 0.0)) {
    PrintError("The total scattering of the positive channel, F(000) = %g, must be finite and not negative.\n",
               plus);
    return false;
  }
  if (!(std::isfinite(minus) && minus <= 0.0)) {
    PrintError("The total scattering of the negative channel, F(000) = %g, must be finite and not positive.\n",
               minus);
    return false;
  }
  // At least one channel must carry scattering.
  if (plus == 0.0 && minus == 0.0) {
    PrintError("The data set gives no total scattering F(000): there is no density to reconstruct.\n");
    return false;
  }
  return true;
}

// gamma = tau ((1 - a) + a (rho/tau)^c) stays positive for every density only
// with 0 <= a <= 1; outside that the entropy takes the logarithm of a
// negative number.
bool MEMEngineState::CheckEntropyParameters() const {
  const MEMSettings& s = *in_.settings;
  // Only a is bounded; b and c need only be finite.
  if (std::isfinite(s.jsA_) && s.jsA_ >= 0.0 && s.jsA_ <= 1.0 && std::isfinite(s.jsB_) && std::isfinite(s.jsC_))
    return true;
  PrintError("The entropy parameters (js_param) a = %g, b = %g, c = %g must be finite, with a from 0 to 1.\n",
             s.jsA_, s.jsB_, s.jsC_);
  return false;
}

// Without a positive fraction there is no constraint to fit (and the report's
// moments would be ln 0); a fraction of 1e308 overflows the first constraint.
bool MEMEngineState::CheckConstraintFractions() const {
  const auto& fractions = in_.settings->weightCn_;
  bool anyPositive = false;
  bool inRange = true;
  // Every fraction must lie in [0, kMaxConstraintFraction] and one must be positive; a NaN
  // fraction fails inRange.
  for (double fraction : fractions) {
    anyPositive = anyPositive || fraction > 0.0;
    inRange = inRange && fraction >= 0.0 && fraction <= kMaxConstraintFraction;
  }
  if (anyPositive && inRange) return true;
  // The message reads entries 0 to 7 of weightCn_.
  PrintError(
      "The fractions of lambda for the generalized constraints (weight_cn) %g %g %g %g %g %g %g %g must lie from 0 "
      "to %g, with at least one positive.\n",
      fractions[0], fractions[1], fractions[2], fractions[3], fractions[4], fractions[5], fractions[6],
      fractions[7], kMaxConstraintFraction);
  return false;
}

bool MEMEngineState::WeightsAreFinite() const {
  // Only fitted reflections are checked; the first non-finite weight ends the check.
  for (int j = 0; j < refl_.FittedCount(); ++j)
    if (!std::isfinite(refl_.weight[static_cast<size_t>(j)])) {
      PrintError("The reflection weights are not finite for these data: weight_d or weight_m is out of range.\n");
      return false;
    }
  return true;
}

// Observed values or uncertainties out of any sensible range (F = 1e200,
// sigma = 1e-300) or settings that overflow the weights make the first
// evaluation non-finite: no iteration could mend that.
bool MEMEngineState::StartIsFinite() const {
  // Looks at the agreement values of the starting evaluation made by EvaluateStart.
  if (std::isfinite(constr_) && std::isfinite(wconstr_) && std::isfinite(rf_) && std::isfinite(wrf_) &&
      std::isfinite(conf_) && std::isfinite(cong_) && std::isfinite(dCdR_))
    return true;
  PrintError(
      "The starting densities give agreement values that are not finite (CONSTR = %g, RF = %g):\n"
      "the observed values, their uncertainties or the weights are out of range.\n",
      constr_, rf_);
  return false;
}

bool MEMEngineState::ResultsAreFinite() const {
  // Prints nothing, unlike the other checks; any non-finite final statistic or central moment
  // gives false.
  for (double value : {constr_, wconstr_, rf_, wrf_, conf_, cong_, entropyPlus_, entropyMinus_, lambda1_, dCdR_,
                       objective_, dQdR_, densityGradientRms_, gradientSpreadPlus_, gradientSpreadMinus_})
    if (!std::isfinite(value)) return false;
  for (double moment : centralMoments_)
    if (!std::isfinite(moment)) return false;
  return true;
}

// The asymmetric unit and the path are not known yet: the unit is taken as
// the cell over the operations, and the path chosen as PrepareGrid will.
int MEMEngineState::BlocksForWork(int cores) const {
  // An estimate made before the grid exists. A 64^3 cell of 262144 voxels with 8 operators counts
  // 32768 asymmetric voxels; forbidden reflections are left out, as in PrepareGrid's cost.
  RunSize work;
  const int* n = in_.grid;
  work.cellVoxels = static_cast<long>(n[0]) * n[1] * n[2];
  work.asymmetricVoxels = work.cellVoxels / std::max<long>(1, static_cast<long>(in_.operators.size()));
  work.reflections = refl_.isolatedCount + refl_.groupedCount + refl_.unobservedCount;
  // With kPathByCost the cost model decides; otherwise FFT is used only when kPathFft is forced.
  work.fft = pathOverride_ == kPathByCost ? PreferFFT(static_cast<double>(work.reflections), work.asymmetricVoxels,
                                                      in_.centricity, work.cellVoxels)
                                          : pathOverride_ == kPathFft;
  return ThreadsForWork(work, cores);
}

// The steps run in this order because each reads the one before. Inputs are stored, the block
// count is fixed, inputs are checked, then weights are set. PrepareGrid creates the blocks and
// reads any prior or restart, which BindVariables and the starting evaluation need. The first
// failure returns false.
bool MEMEngineState::PrepareAnalysis(EngineInputs inputs, ElapsedCallback callback, double* mark) {
  in_ = std::move(inputs);
  timingCallback_ = callback;
  timingMark_ = mark;
  phaseAlgorithm_ = StartingAlgorithm(*in_.settings);
  handoverCycle_ = 0;
  // A thread count of zero or less means measuring the OpenMP team.
  blockCount_ = in_.threadCount > 0 ? in_.threadCount : MeasureThreadCount();
  // When asked, the count is capped at the usable cores and then reduced to what the work size
  // warrants.
  if (in_.sizeTeamToWork) blockCount_ = BlocksForWork(std::min(blockCount_, UsableCores()));

  if (!CheckRunInputs()) return false;
  refl_.PrepareWorkArrays();
  if (!StartingWeights()) return false;
  PrepareGrid();
  // PrepareGrid reports a restart file it could not use only through restartUnusable_.
  if (restartUnusable_) return false;
  BuildCoefficientMap();
  multipliers_ = {{1.0, 0.0, 0.0}};
  BindVariables();
  CreateConstraints();
  ComputeRfDenominators();
  if (!EvaluateStart()) return false;

  // The cycle 0 report; DELTA is 0 because no step has been taken yet.
  PrintError(" CYCLE %d:\n", 0);
  PrintError(" CONSTR = %15.7E CONF = %15.7E CONG = %15.7E\n", constr_, conf_, cong_);
  PrintError("  DELTA = %15.7E   RF = %15.6f  wRF = %15.6f\n\n", 0.0, rf_, wrf_);
  // The preparation time is passed on only when the callback, the mark and the time are all
  // present.
  if (timingCallback_ != nullptr && timingMark_ != nullptr && in_.prepTimeMs != nullptr)
    timingCallback_(*timingMark_, *in_.prepTimeMs);
  progress_.Start(in_.settings->maxCycles_);
  return true;
}

bool MEMEngineState::CheckRunInputs() const {
  if (in_.grid[0] < 1 || in_.grid[1] < 1 || in_.grid[2] < 1) {
    PrintError("The voxel grid %d x %d x %d is not usable.\n", in_.grid[0], in_.grid[1], in_.grid[2]);
    return false;
  }
  if (!CheckOperators() || !CheckChannelTotals() || !CheckEntropyParameters() || !CheckConstraintFractions() ||
      !CheckReflectionRange())
    return false;
  // At least one operator is counted, since PrepareGrid turns an empty list into the identity.
  // Example: a 64^3 cell with 8 operators and both channels gives 65536 unknowns for the L-BFGS
  // memory check.
  const int operators = static_cast<int>(std::max<size_t>(in_.operators.size(), 1));
  const int64_t cell = static_cast<int64_t>(in_.grid[0]) * in_.grid[1] * in_.grid[2];
  const int channels = (in_.f000Plus != 0.0 ? 1 : 0) + (in_.f000Minus != 0.0 ? 1 : 0);
  return CheckGridFitsInMemory(in_.grid, operators, CorrectionPairsFor(*in_.settings, cell / operators * channels));
}

// Weights from 1, the automatic fit first when asked for.
bool MEMEngineState::StartingWeights() {
  MEMSettings& settings = *in_.settings;
  // Every weight, fitted or not, restarts at 1 before the automatic fit or the fixed parameters. A
  // negative weightD_ other than the automatic value leaves weightParams_ as given.
  for (int j = 0; j < refl_.AllCount(); ++j) refl_.weight[static_cast<size_t>(j)] = 1.0;
  if (settings.weightD_ == kWeightDAutomatic) {
    FitAutoWeights();
  } else if (settings.weightD_ >= 0.0) {
    settings.weightParams_[1] = 2.0 * settings.weightD_;
    settings.weightParams_[2] = 1.0;
  }
  ComputeWeights();
  return WeightsAreFinite();
}

// Variables and gradient: positive blocks, then negative blocks.
void MEMEngineState::BindVariables() {
  variables_.Clear();
  // Positive-channel blocks come first, then negative ones, and a channel whose F(000) is zero is
  // skipped. Each block's values are appended as a view, so the optimizer works in the blocks' own
  // memory.
  for (int channel = 0; channel < 2; ++channel) {
    if ((channel == 0 ? in_.f000Plus : in_.f000Minus) == 0.0) continue;
    for (int t = 0; t < blockCount_; ++t) {
      ThreadData* block = threads_[static_cast<size_t>(t)];
      variables_.AppendView(channel == 0 ? block->varPlus_.p_ : block->varMinus_.p_, block->voxelCount_);
    }
  }
  // The gradient takes the variables' segmentation; its segment pointers are cached, with one
  // scratch slot per segment.
  gradient_.AllocateLike(variables_);
  gradientSegments_.clear();
  for (int k = 0; k < gradient_.SegmentCount(); ++k) gradientSegments_.push_back(gradient_.SegmentData(k));
  segmentScratch_.assign(gradientSegments_.size(), nullptr);
}

// The eight generalized constraints, orders 2 to 16, each with its Gaussian
// moment (n - 1)!!.
void MEMEngineState::CreateConstraints() {
  constraints_.clear();
  double moment = 1.0;
  // The moment is the running product (order - 1)!!: 1 for order 2, 3 for order 4, 15 for order 6
  // and 2027025 for order 16.
  for (int i = 0; i < 8; ++i) {
    const int order = 2 * (i + 1);
    moment *= (order - 1);
    constraints_.push_back({order, refl_.forbiddenCount, refl_.isolatedCount, refl_.groupedCount, refl_.groupCount,
                            cellVoxelCount_, moment});
  }
}

void MEMEngineState::ComputeRfDenominators() {
  const bool centric = in_.centricity == kCentrosymmetric;
  sumFo_ = sumFoSqQ_ = sumGobs_ = sumGobsSqV_ = 0.0;
  // Only isolated reflections enter: |A| for centric data and hypot(A, B) otherwise; groups add
  // |value| and its sigma-weighted square.
  for (int j = refl_.FirstIsolated(); j < refl_.FirstGrouped(); ++j) {
    const size_t u = static_cast<size_t>(j);
    const double fo = centric ? std::fabs(refl_.obsA[u]) : std::hypot(refl_.obsA[u], refl_.obsB[u]);
    sumFo_ += fo;
    sumFoSqQ_ += refl_.invSigma[u] * refl_.invSigma[u] * fo * fo;
  }
  for (int g = 0; g < refl_.groupCount; ++g) {
    const size_t u = static_cast<size_t>(g);
    sumGobs_ += std::fabs(refl_.groupValues[u]);
    sumGobsSqV_ += refl_.groupInvSigmas[u] * refl_.groupInvSigmas[u] * refl_.groupValues[u] * refl_.groupValues[u];
  }
}

// Channel totals, structure factors and agreement of the starting densities
// (flat, prior or restart), kept as the initial statistics.
void MEMEngineState::EvaluateCurrentDensities() {
  // Order matters: channel totals, then structure factors from the densities, then the constraint
  // from those, then its gradient spread back to the voxels.
  SumOverVoxels([](ThreadData* b, int first, int last, double& p, double& m) { b->ChannelSums(first, last, p, m); },
                calcPlus_, calcMinus_);
  ComputeStructureFactors(false);
  EvaluateConstraint(cycle_);
  SpreadConstraintGradient();
}

bool MEMEngineState::EvaluateStart() {
  cycle_ = 0;
  EvaluateCurrentDensities();
  // The initial statistics are recorded and published only after the start has proved finite.
  if (!StartIsFinite()) return false;
  initialRf_ = rf_;
  initialWrf_ = wrf_;
  initialConstr_ = constr_;
  initialConf_ = conf_;
  initialCong_ = cong_;
  PublishResults();
  return true;
}

void MEMEngineState::PrepareGrid() {
  const int* n = in_.grid;
  cellVoxelCount_ = static_cast<long>(n[0]) * n[1] * n[2];
  opCount_ = static_cast<int>(in_.operators.size());
  nasym_ = 0;
  // The identity is put into in_.operators itself, so later code sees one operator.
  if (opCount_ == 0) {
    // An empty operator list is the identity alone.
    std::array<double, 16> identity{};
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0;
    in_.operators.push_back(identity);
    opCount_ = 1;
  }
  operations_ = BuildIntegerOperations(in_.operators, n);
  AsymmetricUnit unit;
  WalkAsymmetricUnit(operations_, n, unit);
  nasym_ = unit.Count();
  // True only when the counts match and every voxel is its own orbit representative; the loop
  // stops at the first mismatch.
  cellIsUnit_ = static_cast<long>(nasym_) == cellVoxelCount_;
  for (long cell = 0; cellIsUnit_ && cell < cellVoxelCount_; ++cell)
    cellIsUnit_ = unit.orbitIndex[static_cast<size_t>(cell)] == cell;

  // Forbidden reflections do not enter the cost; unobserved ones do.
  const double riso = refl_.isolatedCount + refl_.groupedCount + refl_.unobservedCount;
  useFFT_ = pathOverride_ == kPathByCost ? PreferFFT(riso, nasym_, in_.centricity, cellVoxelCount_)
                                         : pathOverride_ == kPathFft;
  PrintError(useFFT_ ? "\nUse FFT routine.\n" : "\nUse DFT routine.\n");

  if (useFFT_) {
    // The real buffer covers the whole cell and the complex one half of the first axis: a 64^3
    // grid needs 33 x 64 x 64 complex values.
    cellPointers_.assign(static_cast<size_t>(cellVoxelCount_), nullptr);
    cellReal_.assign(static_cast<size_t>(cellVoxelCount_), 0.0);
    cellComplex_.assign(static_cast<size_t>(n[0] / 2 + 1) * n[1] * n[2], std::complex<double>(0.0, 0.0));
    fftShape_ = {{static_cast<size_t>(n[0]), static_cast<size_t>(n[1]), static_cast<size_t>(n[2])}};
    fftAxes_ = {{2, 1, 0}};
    // With pruning only the coefficients in use are transformed; otherwise the whole coefficient
    // box is.
    transform_.Setup(n, cellReal_.data(), cellComplex_.data(), blockCount_, transformLibrary_,
                     pruneTransforms_ ? NeededCoefficients() : CoefficientBox());
  }

  threads_.clear();
  for (int t = 0; t < blockCount_; ++t) {
    long start = 0, count = 0;
    // Splits the nasym_ voxels among the blocks in units of kVoxelTile; each block owns a
    // contiguous range starting at start.
    TileBlockRange(nasym_, t, blockCount_, kVoxelTile, start, count);
    threads_.add(new ThreadData(refl_.FittedCount(), static_cast<int>(count), static_cast<int>(start)));
  }
  ForEachBlock([&](int t) {
    ThreadData* block = threads_[static_cast<size_t>(t)];
    BlockSetup s;
    for (int k = 0; k < 3; ++k) s.grid[k] = n[k];
    s.coords = unit.coords.data() + 3 * static_cast<size_t>(block->firstVoxel_);
    s.orbitSizes = unit.orbitSizes.data() + block->firstVoxel_;
    s.cellReal = useFFT_ ? cellReal_.data() : nullptr;
    s.cellPointers = useFFT_ ? cellPointers_.data() : nullptr;
    s.orbitIndex = unit.orbitIndex.data();
    s.f000Plus = in_.f000Plus;
    s.f000Minus = in_.f000Minus;
    s.reflections = &refl_;
    s.operations = &operations_;
    s.opCount = opCount_;
    s.latticePoints = in_.latticePoints;
    s.centricity = in_.centricity;
    s.useFFT = useFFT_;
    block->Setup(s);
  });
  operations_.clear();
  operations_.shrink_to_fit();
  // One set of voxel slots per tile of kVoxelTile voxels; tileSums_ covers the larger of the voxel
  // and reflection counts plus one extra tile.
  voxelTileSums_.assign(static_cast<size_t>((nasym_ + kVoxelTile - 1) / kVoxelTile) * kVoxelTileSlots, 0.0);
  const long items = std::max<long>(nasym_, refl_.AllCount());
  tileSums_.assign(static_cast<size_t>((items + kTile - 1) / kTile + 1) * kTileSlots, 0.0);

  // A prior is read when it is asked for or a path is given, and a restart is read after it.
  if (in_.settings->usePrior_ || !in_.settings->priorModelPath_.empty()) ReadPriorDensities();
  if (in_.settings->restart_) restartUnusable_ = !ReadRestartDensities();
  PrintSetupSummary();
}

void MEMEngineState::PrintSetupSummary() const {
  PrintError("\n  Title: %s\n\n", in_.title.c_str());
  PrintError("  Lattice parameters:\n");
  PrintError("         a = %9.5f     b = %9.5f      c = %9.5f\n", in_.cell[0], in_.cell[1], in_.cell[2]);
  PrintError("     alpha = %9.5f  beta = %9.5f  gamma = %9.5f\n", in_.cell[3], in_.cell[4], in_.cell[5]);
  PrintError("         V = %.4f\n\n", in_.volume);
  PrintError("  Space group: %s\n", in_.symbol.c_str());
  PrintError("  Space group number: %d\n", in_.groupNumber);
  PrintError("  Setting number: %d\n\n", in_.groupSetting);
  if (refl_.forbiddenCount > 0)
    PrintError("         Number of forbidden reflection constraints: %d\n", refl_.forbiddenCount);
  PrintError("                        Total number of reflections: %d\n", refl_.isolatedCount + refl_.groupedCount);
  PrintError("                     Number of isolated reflections: %d\n", refl_.isolatedCount);
  PrintError("                        Number of reflection groups: %d\n", refl_.groupCount);
  PrintError("   Number of unobserved reflections to be estimated: %d\n\n", refl_.unobservedCount);
  PrintError("  Number of voxels in the asymmetric unit = %d\n", nasym_);
  PrintError("        Number of voxels in the unit cell = %ld (%d X %d X %d)\n\n", cellVoxelCount_, in_.grid[0],
             in_.grid[1], in_.grid[2]);
  const int channels = (in_.f000Plus != 0.0 ? 1 : 0) + (in_.f000Minus != 0.0 ? 1 : 0);
  const int64_t unknowns = static_cast<int64_t>(nasym_) * channels;
  // The memory line is pairs x 2 vectors x 8 bytes x unknowns: 5 pairs over 65536 unknowns print
  // 5.2 MB, and nothing is printed without pairs.
  const int pairs = CorrectionPairsFor(*in_.settings, unknowns);
  if (pairs > 0)
    PrintError("  L-BFGS correction pairs kept = %d (%.1f MB)\n\n", pairs,
               pairs * 2.0 * sizeof(double) * static_cast<double>(unknowns) / 1e6);
}
