/*
 * Turns the rows of a CIF reflection loop into StructureFactorOSKA records. TakeColumns maps each
 * known tag to its column and checks that measured values with uncertainties are present, plus the
 * calculated phases for MEM(F). Read then parses each row into values_, where a column the row
 * leaves missing keeps the previous row's value. TakeRow routes the values through TakeIntensity
 * or TakeAmplitude to Keep, which sends each record to data.reflections_ or, zeroed, to the
 * unobserved list. Intensity columns win over amplitude columns when a loop has both.
 */
#include "dataset/FcfReflectionLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataset/ReflectionBlocks.h"
#include "run/Messages.h"
#include "run/TokenSplitter.h"

namespace {

const char* const kColumnTags[kFcfColumnCount] = {
    "_refln_index_h",         "_refln_index_k", "_refln_index_l",   "_refln_F_meas",
    "_refln_F_sigma",         "_refln_A_calc",  "_refln_B_calc",    "_refln_F_squared_meas",
    "_refln_F_squared_sigma", "_refln_F_calc",  "_refln_phase_calc"};

// Rows with fewer tokens than this (or than the loop has columns) are damaged.
constexpr int kMinimumRowTokens = 7;
const double kSqrt2 = std::sqrt(2.0);
const double kDegree = std::acos(-1.0) / 180.0;

// CIF's unknown and inapplicable values: the column keeps its last value.
bool IsMissingValue(const char* token) { return std::strcmp(token, "?") == 0 || std::strcmp(token, ".") == 0; }

}  // namespace

FcfReflectionLoop::FcfReflectionLoop(MEMData& data)
    : data_(data), sqrtScio_(static_cast<double>(std::sqrt(data.settings_.scio_))) {
  // -1 marks a column the loop lacks, and every later test on columns_ relies on it.
  std::fill(columns_, columns_ + kFcfColumnCount, -1);
}

bool FcfReflectionLoop::IsReflectionLoop(const CifLoopHeader& header) {
  return header.ColumnOf(kColumnTags[kFcfH]) >= 0 && header.ColumnOf(kColumnTags[kFcfK]) >= 0 &&
         header.ColumnOf(kColumnTags[kFcfL]) >= 0;
}

bool FcfReflectionLoop::TakeColumns(const CifLoopHeader& header) {
  for (int c = 0; c < kFcfColumnCount; ++c) columns_[c] = header.ColumnOf(kColumnTags[c]);
  tagCount_ = static_cast<int>(header.tags.size());
  intensityColumns_ = columns_[kFcfF2Meas] >= 0 && columns_[kFcfF2Sigma] >= 0;
  const bool amplitudeColumns = columns_[kFcfFMeas] >= 0 && columns_[kFcfFSigma] >= 0;
  if (!intensityColumns_ && !amplitudeColumns) {
    PrintError(
        "The reflection loop has no measured values with their uncertainties (_refln_F_meas and "
        "_refln_F_sigma, or _refln_F_squared_meas and _refln_F_squared_sigma).\n");
    return false;
  }
  const bool phases = (columns_[kFcfACalc] >= 0 && columns_[kFcfBCalc] >= 0) ||
                      (columns_[kFcfFCalc] >= 0 && columns_[kFcfPhase] >= 0);
  // intensityData_ other than 1 is the MEM(F) analysis, which cannot go on without a calculated
  // phase.
  if (data_.settings_.intensityData_ != 1 && !phases) {
    PrintError(
        "A MEM(F) analysis needs the calculated phases, which this reflection loop does not give "
        "(_refln_A_calc and _refln_B_calc, or _refln_F_calc and _refln_phase_calc); a file without "
        "them serves a MEM(I) analysis (perform MEM(I)).\n");
    return false;
  }
  return true;
}

bool FcfReflectionLoop::ReadRow(char* line) {
  double read[kFcfColumnCount];
  // Working on a copy means a row that fails halfway leaves values_ exactly as the previous row
  // left it.
  std::copy(values_, values_ + kFcfColumnCount, read);
  TokenSplitter splitter;
  splitter.Start(line, " ,\t\r\n");
  int tokens = 0;
  for (const char* token = splitter.Next(); token != nullptr; token = splitter.Next(), ++tokens) {
    for (int c = 0; c < kFcfColumnCount; ++c) {
      // A token feeds every column mapped to its position. '?' and '.' are skipped, so that column
      // keeps its earlier value.
      if (columns_[c] != tokens || IsMissingValue(token)) continue;
      if (!ReadWholeNumber(token, std::strlen(token), read[c], false)) return false;
    }
  }
  // A row needs at least seven tokens, or as many as the loop has tags when that is fewer: with 5
  // tags, 5 tokens suffice.
  if (tokens < std::min(kMinimumRowTokens, tagCount_)) return false;
  std::copy(read, read + kFcfColumnCount, values_);
  return true;
}

bool FcfReflectionLoop::Read(ReflectionFileLines& lines, const CifLoopHeader& header, char*& line) {
  if (!TakeColumns(header)) return false;
  for (; line != nullptr && !EndsLoopRows(line); line = lines.Next()) {
    // A bad row is marked damaged and reading goes on; once the columns are accepted, the loop
    // itself never fails.
    if (lines.overlong() || !ReadRow(line) || !TakeRow()) lines.MarkDamaged();
  }
  return true;
}

bool FcfReflectionLoop::TakeRow() {
  StructureFactorOSKA* record = NewReflectionRecord(values_[kFcfH], values_[kFcfK], values_[kFcfL]);
  if (record == nullptr) return false;
  if (intensityColumns_) {
    TakeIntensity(record, values_[kFcfF2Meas], values_[kFcfF2Sigma]);
    return true;
  }
  const double amplitude = values_[kFcfFMeas];
  const double sigma = values_[kFcfFSigma];
  // In MEM(I) an amplitude row becomes an intensity row. F = -3 with sigma 1 gives I = -9 and
  // sigma(I) = 6, the sign surviving through F|F|.
  if (data_.settings_.intensityData_ == 1) {
    // The same measurement as F^2 and sigma(F^2) = 2 F sigma(F): squared once.
    TakeIntensity(record, amplitude * std::fabs(amplitude), 2.0 * std::fabs(amplitude) * sigma);
  } else {
    TakeAmplitude(record, amplitude, sigma);
  }
  return true;
}

void FcfReflectionLoop::TakeIntensity(StructureFactorOSKA* record, double intensity, double sigma) {
  if (!setAside_.Accept(intensity, sigma)) {
    Keep(record, false);
    return;
  }
  const double amplitude = intensity > 0.0 ? std::sqrt(intensity) : 0.0;
  double amplitudeSigma = sigma;
  if (amplitude > 0.0) {
    amplitudeSigma = sigma / (amplitude * kSqrt2);
  } else if (columns_[kFcfFCalc] >= 0) {
    amplitudeSigma = sigma / (values_[kFcfFCalc] * kSqrt2);
  }
  if (data_.settings_.intensityData_ != 1) {
    TakeAmplitude(record, amplitude, amplitudeSigma);
    return;
  }
  // In MEM(I) the record holds the intensity, with invSigma_ = 1/(F times scaled sigma(F)). With
  // scio 1, the example above gives 1/7.07, about 0.141.
  const double scaledSigma = amplitudeSigma / sqrtScio_;
  const bool observed = amplitude > 0.0 && amplitude >= scaledSigma * data_.settings_.sigmaCutoff_;
  if (observed) {
    record->fObs_[0] = intensity;
    record->invSigma_ = 1.0 / (amplitude * scaledSigma);
  }
  Keep(record, observed);
}

void FcfReflectionLoop::TakeAmplitude(StructureFactorOSKA* record, double amplitude, double sigma) {
  if (!setAside_.Accept(amplitude, sigma)) {
    Keep(record, false);
    return;
  }
  const double scaledSigma = sigma / sqrtScio_;
  // The negated comparison makes a NaN amplitude or sigma count as unobserved.
  if (!(amplitude >= scaledSigma * data_.settings_.sigmaCutoff_)) {
    Keep(record, false);
    return;
  }
  double a = values_[kFcfACalc];
  double b = columns_[kFcfBCalc] >= 0 ? values_[kFcfBCalc] : 0.0;
  // Without an A column, A and B come from F_calc and its phase in degrees. A lone missing B
  // column gives B = 0.
  if (columns_[kFcfACalc] < 0) {
    a = values_[kFcfFCalc] * std::cos(values_[kFcfPhase] * kDegree);
    b = values_[kFcfFCalc] * std::sin(values_[kFcfPhase] * kDegree);
  }
  const double calculated = std::hypot(a, b);
  if (!(calculated > 0.0)) {
    // No calculated structure factor, no phase to give the amplitude.
    ++withoutPhase_;
    Keep(record, false);
    return;
  }
  // The measured amplitude with the calculated phase; the ratio keeps A and B
  // exactly when they already carry the measured amplitude.
  const double ratio = amplitude / calculated;
  record->fObs_[0] = ratio * a;
  record->fObs_[1] = ratio * b;
  record->invSigma_ = 1.0 / scaledSigma;
  Keep(record, true);
}

void FcfReflectionLoop::Keep(StructureFactorOSKA* record, bool observed) {
  // An observed record whose invSigma_ is not usable still goes to the unobserved list.
  if (observed && IsUsableInverseSigma(record->invSigma_)) {
    data_.reflections_.add(record);
    ++observed_;
    return;
  }
  // Unobserved records carry no measured values and no weight.
  record->fObs_[0] = record->fObs_[1] = 0.0;
  record->invSigma_ = 0.0;
  unobserved_.add(record);
}

void FcfReflectionLoop::Report() const {
  setAside_.Report("unobserved");
  if (withoutPhase_ > 0) {
    PrintError(
        "%d reflections have no calculated structure factor to take the phase from; they are "
        "unobserved.\n",
        withoutPhase_);
  }
}
