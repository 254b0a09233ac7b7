// One contiguous block of the asymmetric-unit voxel list with every
// per-voxel array of the engine for that block; thread t of every block
// region works on block t. All arrays are allocated once by Setup.
#pragma once

#include <vector>

#include "base/Object.h"
#include "base/VectorD.h"
#include "engine/GridSymmetry.h"
#include "engine/ReflectionSet.h"

// Everything Setup reads; the pointers are shared by all blocks, and a
// block writes only the cellPointers entries of its own orbits.
struct BlockSetup {
  int grid[3] = {0, 0, 0};
  const int* coords = nullptr;      // the block's slice: 3 per voxel
  const int* orbitSizes = nullptr;  // the block's slice
  double* cellReal = nullptr;
  const double** cellPointers = nullptr;
  const int* orbitIndex = nullptr;  // per cell voxel
  double f000Plus = 0, f000Minus = 0;
  const ReflectionSet* reflections = nullptr;
  const std::vector<IntegerOperation>* operations = nullptr;
  int opCount = 1, latticePoints = 1, centricity = 1;
  bool useFFT = true;
};

// What the entropy does with the gradient array it is given: adds dS/drho
// to its values or stores dS/drho (the same numbers as adding to zeros).
enum class EntropyGradient { kAdd, kStore };

class ThreadData : public Object {
public:
  ThreadData(int fittedReflectionCount, int voxelCount, int firstVoxel);
  ~ThreadData() override = default;
  ThreadData(const ThreadData&) = delete;
  ThreadData& operator=(const ThreadData&) = delete;

  void Setup(const BlockSetup& s);

  // Densities to structure factors and back. The totals of the channels in
  // use into rhoTotal_ and, when cell is given, into cell[0 .. voxelCount_-1]
  // too (a cell whose voxels are the unit's, in order).
  void SumChannels(double* cell = nullptr);
  // Adds the block's share of reflections start .. start+length-1 to A, B
  // (B only for acentric groups), voxel after voxel.
  void AccumulateStructureFactors(int start, int length, double* A, double* B) const;
  void SpreadReflections(const double* dCdA, const double* dCdB);
  // voxelGradient_ from the cell values; contiguous: the block's voxels are
  // cell voxels firstVoxel_ ... in order.
  void GatherCellValues(const double* cellReal, bool contiguous = false);
  void BuildPhaseTables(const ReflectionSet& reflections, const std::vector<IntegerOperation>& operations,
                        int opCount, int latticePoints, int centricity);

  // ZSPA step, renormalisation and exchange of accepted and trial arrays.
  // Trial densities of voxels first .. last-1, adding m rho to the sums.
  void ExpStep(double lambda, int first, int last, double& sumPlus, double& sumMinus);
  // Adds m rho of voxels first .. last-1 of both channels to the sums.
  void ChannelSums(int first, int last, double& sumPlus, double& sumMinus) const;
  // Scales the trial densities of the channels in use, then sums them as
  // SumChannels(cell) does, in one pass.
  void RescaleAndSum(double factorPlus, double factorMinus, double* cell);
  void SwapDensities();

  // Entropy of one channel (positive: true) over voxels first .. last-1
  // from the working values x, with densities rho = +-x^2/m; g (the
  // block's array) receives dS/drho per voxel.
  void GeneralizedEntropy(bool positive, double* g, int first, int last, double& entropy, double& total, double a,
                          double b, double c, EntropyGradient use = EntropyGradient::kAdd);
  // Its per-voxel terms for c != 0: gradient into g, entropy into sumS.
  void GeneralizedTerms(const double* rho, const double* tau, double* g, int first, int last, double& sumS,
                        double a, double b, double c, EntropyGradient use) const;

  int voxelCount_;
  int firstVoxel_;
  int grid_[3] = {0, 0, 0};
  long cellVoxelCount_ = 0;
  int reflectionCount_ = 0;
  int fittedReflectionCount_;
  double f000Plus_ = 0, f000Minus_ = 0;
  bool useFFT_ = true;

  std::vector<int> coords_;
  std::vector<int> multiplicity_;
  VectorXD varPlus_, rhoPlus_, varMinus_, rhoMinus_, rhoTotal_;
  VectorXD voxelGradient_;
  std::vector<double> priorPlus_, priorMinus_;
  std::vector<long> cellRefs_;               // FFT: the voxel's own index in the cell array
  std::vector<double> cosTable_, sinTable_;  // DFT: [i * reflectionCount_ + j]
  bool gradientFinite_ = true;               // every voxelGradient_ value finite after the last spread
};
