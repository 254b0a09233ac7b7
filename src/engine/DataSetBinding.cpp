/*
 * Moves data both ways between MEMData and the engine. EngineInputsOf copies the grid, F000 of
 * both channels, the symmetry operators, the cell and the reflections into EngineInputs. It keeps
 * pointers to the settings, the timing fields and the data set itself. StoreEngineResults copies
 * the engine's reflection results and work arrays back. PublishResults takes that path back only
 * for inputs that came from a data set.
 */
#include "engine/DataSetBinding.h"

#include <algorithm>
#include <array>

#include "core/Matrix4D.h"
#include "dataset/MEMData.h"
#include "engine/EngineBinding.h"

EngineInputs EngineInputsOf(MEMData& d) {
  EngineInputs in;
  in.settings = &d.settings_;
  in.threadCount = d.threadCount_;
  for (int k = 0; k < 3; ++k) in.grid[k] = d.gridSize_[k];
  in.f000Plus = d.totalScattering_[0];
  in.f000Minus = d.totalScattering_[1];
  in.latticePoints = d.latticePoints_;
  in.centricity = d.centricity_;
  for (size_t k = 0; k < d.cell_.operators_.size(); ++k) {
    // The operators are held as untyped pointers; each is read as a Matrix4D and flattened into 16
    // doubles in the order of its m array.
    const Matrix4D* op = static_cast<const Matrix4D*>(d.cell_.operators_[k]);
    std::array<double, 16> m{};
    for (int e = 0; e < 16; ++e) m[static_cast<size_t>(e)] = op->m[e];
    in.operators.push_back(m);
  }
  LoadReflectionSet<StructureFactorOSKA>(d.reflections_, d.forbiddenCount_, d.isolatedCount_, d.groupedCount_,
                                         d.groupCount_, d.unobservedCount_, d.groupSizes_, d.groupValues_.data(),
                                         d.groupInvSigmas_.data(), in.reflections);
  in.title = d.title_;
  for (int k = 0; k < 6; ++k) in.cell[k] = d.cell_.cell_[k];
  in.volume = d.cell_.basis_.Determinant();
  in.symbol = d.cell_.symbol_;
  in.groupNumber = d.cell_.number_;
  in.groupSetting = d.cell_.setting_;
  // This pointer is what PublishResults writes back through, so the data set must outlive the
  // engine.
  in.dataSet = &d;
  in.prepTimeMs = &d.prepTimeMs_;
  in.memTimeMs = &d.memTimeMs_;
  return in;
}

namespace {

void CopyInto(const std::vector<double>& from, std::vector<double>& to) {
  // Copies only as many values as both hold: 120 into 100 copies the first 100, and 80 into 100
  // leaves the last 20 of the destination as they were.
  std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), to.size())), to.begin());
}

}  // namespace

void StoreEngineResults(const MEMEngineState& engine, MEMData& d) {
  const ReflectionSet& r = engine.refl_;
  StoreReflectionResults<StructureFactorOSKA>(r, d.reflections_);
  CopyInto(r.dCdA, d.dCdA_);
  CopyInto(r.dCdB, d.dCdB_);
  CopyInto(r.dSdFR, d.dSdFReal_);
  CopyInto(r.dSdFI, d.dSdFImag_);
  CopyInto(r.groupCalc, d.groupCalc_);
  for (size_t g = 0; g < d.groupFlags_.size() && g < r.groupMultiplicity.size(); ++g)
    d.groupFlags_[g] = r.groupMultiplicity[g];
}

void MEMEngineState::PublishResults() const {
  // Inputs with no data set behind them publish nothing.
  if (in_.dataSet != nullptr) StoreEngineResults(*this, *in_.dataSet);
}
