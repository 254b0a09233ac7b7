/*
 * Hashes the values an analysis starts from into one 64-bit FNV-1a value, byte by byte through
 * AddBytes. The composite overloads break settings, reflections and engine inputs down into
 * fields, vectors and strings, and each vector and string is preceded by its length.
 */
#include "InputFingerprint.h"

namespace oska_fuzz {

void InputFingerprint::AddBytes(const void* bytes, std::size_t size) {
  const auto* byte = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    // FNV-1a order: the byte is xored in first, then the value is multiplied by the 64-bit prime,
    // wrapping modulo 2^64.
    value_ ^= byte[i];
    value_ *= 1099511628211ULL;
  }
}

void InputFingerprint::Add(const std::string& text) {
  // The length prefix keeps "ab" then "c" apart from "a" then "bc".
  Add(text.size());
  AddBytes(text.data(), text.size());
}

// Field by field: the struct's padding bytes are undefined.
void InputFingerprint::Add(const MEMSettings& s) {
  for (int field : {s.beamSource_, s.fileType_, s.intensityData_, s.restart_, s.usePrior_, s.algorithm_,
                    s.lambdaType_, s.gConstraint_, s.feedbackMode_, s.epsOutput_, s.savePreferences_, s.maxCycles_,
                    s.lambdaControl_, s.mapFormats_, s.priorModelBeam_})
    Add(field);
  for (double field : {s.weightD_, s.weightM_, s.lambda_, s.initialLambda_, s.jsC_, s.jsA_, s.jsB_, s.resolution_,
                       s.wavelength_, s.deltaD_, s.epsilon_, s.sigmaCutoff_, s.weightCutoff_, s.bIso_, s.scale_})
    Add(field);
  for (double field : s.weightParams_) Add(field);
  for (double field : s.weightCn_) Add(field);
  Add(s.lambdaCoef_);
  Add(s.scio_);
  Add(s.iterationSwitch_);
  for (const std::string* text : {&s.dataPath_, &s.pgridPath_, &s.priorModelPath_, &s.unansweredQuestions_})
    Add(*text);
}

void InputFingerprint::Add(const ReflectionSet& r) {
  for (int count : {r.forbiddenCount, r.isolatedCount, r.groupedCount, r.groupCount, r.unobservedCount}) Add(count);
  Add(r.eqStart);
  Add(r.eqIndex);
  Add(r.eqPhase);
  Add(r.friedel);
  Add(r.invD);
  Add(r.obsA);
  Add(r.obsB);
  Add(r.invSigma);
  Add(r.groupSizes);
  Add(r.groupValues);
  Add(r.groupInvSigmas);
  Add(r.groupMultiplicity);
}

void InputFingerprint::Add(const EngineInputs& in) {
  // in.settings is dereferenced, so it must not be null.
  Add(*in.settings);
  for (int k = 0; k < 3; ++k) Add(in.grid[k]);
  Add(in.f000Plus);
  Add(in.f000Minus);
  Add(in.latticePoints);
  Add(in.centricity);
  Add(in.operators);
  Add(in.reflections);
  for (double parameter : in.cell) Add(parameter);
  Add(in.volume);
  Add(in.symbol);
  Add(in.groupNumber);
  Add(in.groupSetting);
  Add(in.title);
}

void InputFingerprint::AddSpecies(const MEMData& data) {
  Add(data.speciesCounts_);
  // Every species pointer is dereferenced, and the whole symbol array is hashed, including any
  // bytes after the symbol's end.
  for (size_t i = 0; i < data.species_.size(); ++i) {
    const Element* element = data.species_[i];
    Add(element->atomicNumber_);
    AddBytes(element->symbol_, sizeof element->symbol_);
  }
}

}  // namespace oska_fuzz
