// The reflection record: one reflection with its symmetry-equivalent
// indices and phase factors, and the data-set record built on it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Vector.h"

class StructureFactor : public CloneableObj {
public:
  // Bit of flags_: the Friedel opposite -h is not among the equivalents.
  static const int kFriedelMateMissing = 0x1;

  StructureFactor() = default;
  StructureFactor(const StructureFactor& other);
  ~StructureFactor() override = default;
  StructureFactor* Clone() const override;

  // Number of listed equivalents.
  size_t EquivalentCount() const { return phaseWidth_ == 0 ? 0 : phases_.size() / phaseWidth_; }

  double fCalc_[2] = {0, 0};
  double invD_ = 0;
  uint64_t indexWidth_ = 3;
  std::vector<int> indices_;
  uint64_t phaseWidth_ = 2;
  std::vector<double> phases_;
  int stabilizer_ = 1;
  int flags_ = 0;
};

class StructureFactorOSKA : public StructureFactor {
public:
  StructureFactorOSKA() = default;
  StructureFactorOSKA(const StructureFactorOSKA& other);
  ~StructureFactorOSKA() override = default;
  StructureFactorOSKA* Clone() const override;

  double fObs_[2] = {0, 0};
  double residual_[2] = {0, 0};
  double residualSq_[2] = {0, 0};
  double invSigma_ = 0;
  double weight_ = 1;
};
