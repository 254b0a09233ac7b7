/*
 * Computes a cell's total scattering from species_ and speciesCounts_, matched by position.
 * TotalScatteringFromSpecies fills totalScattering_[0] only when both entries are zero and species
 * exist. It uses electrons or neutron scattering lengths according to priorModelBeam_, then
 * records the source and prints the result.
 */
#include "dataset/SpeciesScattering.h"

#include "chemistry/ScatteringFactors.h"
#include "dataset/MEMData.h"
#include "run/Messages.h"
#include "run/ProgramDirectory.h"
#include "settings/MapModelKeywords.h"

namespace {

double CountOf(const MEMData& data, size_t s) {
  // A species beyond the end of the count list counts as zero.
  return s < data.speciesCounts_.size() ? data.speciesCounts_[s] : 0.0;
}

}  // namespace

double SpeciesElectrons(const MEMData& data) {
  double electrons = 0.0;
  for (size_t s = 0; s < data.species_.size(); ++s) electrons += data.species_[s]->atomicNumber_ * CountOf(data, s);
  return electrons;
}

double SpeciesScatteringLength(const MEMData& data) {
  // A negative return from loading the factors gives a total length of 0.
  if (LoadScatteringFactors(data.species_, ProgramDirectory()) < 0) return 0.0;
  double length = 0.0;
  for (size_t s = 0; s < data.species_.size(); ++s)
    length += data.species_[s]->coefficients_[Element::kScatteringLength] * CountOf(data, s);
  return length;
}

bool TotalScatteringFromSpecies(MEMData& data) {
  // Any nonzero entry is taken as the data file's own F(000), which is left unchanged.
  if (data.totalScattering_[0] != 0.0 || data.totalScattering_[1] != 0.0 || data.species_.size() == 0) return false;
  const bool neutron = data.settings_.priorModelBeam_ == kModelBeamNeutron;
  data.totalScattering_[0] = neutron ? SpeciesScatteringLength(data) : SpeciesElectrons(data);
  data.totalScatteringSource_ = TotalScatteringSource::kSpecies;
  PrintMessage(neutron ? "The data file gives no F(000): %g (fm, coherent scattering lengths) from the species.\n"
                       : "The data file gives no F(000): %g (electrons) from the species.\n",
               data.totalScattering_[0]);
  return true;
}
