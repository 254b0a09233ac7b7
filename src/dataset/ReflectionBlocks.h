// Reading the three reflection blocks shared by the MEM data set file and the
// .fos file: isolated reflections, groups of overlapping reflections and
// unobserved reflections, each announced by a count line.
#pragma once

#include <cstdio>

#include "dataset/MEMData.h"
#include "run/LineReading.h"

// The numbers of an isolated-reflection line and the uncertainty rule differ
// between the two formats; everything else is shared.
struct ReflectionFormat {
  bool fos = false;                // .fos lines: h k l A B sigmaI Io; no SCIO in groups
  float scio = 1.0f;               // settings' SCIO
  float intensityConstant = 0.0f;  // .fos: c = q^2 / p^2
};

// A new record as every reader creates it; null when an index is too large
// to be a Miller index (such a line is treated as malformed).
StructureFactorOSKA* NewReflectionRecord(double h, double k, double l);

class ReflectionBlockReader {
public:
  ReflectionBlockReader(MEMData& data, std::FILE* file, const ReflectionFormat& format)
      : data_(data), file_(file), format_(format) {}

  // Each reads its count line and the lines it announces, appends the
  // records to the data set and sets the counts to the records created.
  // False once the file has ended (a short file simply ends the reading).
  bool ReadIsolated();
  bool ReadGroups();
  bool ReadUnobserved();

private:
  // The count line of a block; false at the end of the file.
  bool ReadCount(const char* what, int& count);
  // The next line of a block; false (after a message) when the file ended
  // before the announced number of lines.
  bool NextBlockLine(const char* what, int announced, int read);
  StructureFactorOSKA* ReadIsolatedLine();
  void ReportUnusableSigma(const char* what, int skipped);

  MEMData& data_;
  std::FILE* file_;
  ReflectionFormat format_;
  char line_[kDataLineCapacity] = {};
};
