/*
 * Copy constructors and Clone for the two record types. Each Clone allocates a copy of its own
 * type, which the caller owns. The OSKA copy reuses the base copy for the shared fields.
 */
#include "dataset/StructureFactor.h"

// Copies start with a zero reference count (the base copy constructor).
StructureFactor::StructureFactor(const StructureFactor& other)
    : CloneableObj(other),
      fCalc_{other.fCalc_[0], other.fCalc_[1]},
      invD_(other.invD_),
      indexWidth_(other.indexWidth_),
      indices_(other.indices_),
      phaseWidth_(other.phaseWidth_),
      phases_(other.phases_),
      stabilizer_(other.stabilizer_),
      flags_(other.flags_) {}

StructureFactor* StructureFactor::Clone() const { return new StructureFactor(*this); }

StructureFactorOSKA::StructureFactorOSKA(const StructureFactorOSKA& other)
    : StructureFactor(other),
      fObs_{other.fObs_[0], other.fObs_[1]},
      residual_{other.residual_[0], other.residual_[1]},
      residualSq_{other.residualSq_[0], other.residualSq_[1]},
      invSigma_(other.invSigma_),
      weight_(other.weight_) {}

// The covariant return lets callers keep fObs_, residuals, invSigma_ and weight_ without a cast.
StructureFactorOSKA* StructureFactorOSKA::Clone() const { return new StructureFactorOSKA(*this); }
