// The reflection loop of a CIF reflection file: the columns found by their
// tags in any order, one row per line, and the record of each row (observed
// or unobserved by the sigma cut-off). Measured amplitudes and measured
// intensities give the same record for the same measurement.
#pragma once

#include "base/Vector.h"
#include "dataset/CifLoop.h"
#include "dataset/MEMData.h"
#include "dataset/MeasurementCheck.h"

enum FcfColumn {
  kFcfH,
  kFcfK,
  kFcfL,
  kFcfFMeas,
  kFcfFSigma,
  kFcfACalc,
  kFcfBCalc,
  kFcfF2Meas,
  kFcfF2Sigma,
  kFcfFCalc,
  kFcfPhase,
  kFcfColumnCount
};

class FcfReflectionLoop {
public:
  explicit FcfReflectionLoop(MEMData& data);

  // True when the loop has h, k and l columns. False for any other loop.
  static bool IsReflectionLoop(const CifLoopHeader& header);

  // Reads the rows from `line` on: observed records go to data.reflections_,
  // the others to unobserved(). False (message printed, nothing read) when
  // the columns cannot serve the analysis. `line` becomes the line that
  // ended the rows, null at the end of the file.
  bool Read(ReflectionFileLines& lines, const CifLoopHeader& header, char*& line);

  // Prints the counts of rows set aside over all loops.
  void Report() const;

  int observedCount() const { return observed_; }
  VectorBase& unobserved() { return unobserved_; }

private:
  bool TakeColumns(const CifLoopHeader& header);
  // Reads the values of one row over those of the previous one; false for
  // a damaged row.
  bool ReadRow(char* line);
  // Creates the record of the current values; false for indices that
  // cannot be Miller indices.
  bool TakeRow();
  void TakeIntensity(StructureFactorOSKA* record, double intensity, double sigma);
  void TakeAmplitude(StructureFactorOSKA* record, double amplitude, double sigma);
  void Keep(StructureFactorOSKA* record, bool observed);

  MEMData& data_;
  int columns_[kFcfColumnCount];
  int tagCount_ = 0;
  double values_[kFcfColumnCount] = {};  // carried over from row to row
  bool intensityColumns_ = false;
  double sqrtScio_;
  SetAsideTally setAside_;
  int withoutPhase_ = 0;
  int observed_ = 0;
  VectorBase unobserved_;
};
