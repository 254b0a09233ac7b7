// F(000) of a cell from the species of the condition file, for data files
// that give none (olex2 writes no _exptl_crystal_F_000).
#pragma once

class MEMData;

// Where the total scattering of the data set comes from.
enum class TotalScatteringSource {
  kDataFile,  // the data file's own F(000), or none at all
  kSpecies,   // the species and counts of the condition file
};

// Fills totalScattering_ from the species when the data file gave no F(000)
// and there are species: X-ray data the electrons (sum of Z times count),
// neutron data (prior_model_beam neutron) the coherent scattering lengths
// (fm, sum of bc times count). Returns whether it did; the source is kept in
// totalScatteringSource_ and announced on the console.
bool TotalScatteringFromSpecies(MEMData& data);

// The sum over the species of Z times count (electrons per cell).
double SpeciesElectrons(const MEMData& data);
// The sum over the species of bc times count, scattering lengths from
// "asfdc" in the program directory (fm per cell).
double SpeciesScatteringLength(const MEMData& data);
