#include "dataset/FfoFileReader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dataset/MeasurementCheck.h"
#include "dataset/ReaderSteps.h"
#include "dataset/ReflectionBlocks.h"
#include "dataset/ReflectionFileLines.h"
#include "dataset/ReflectionListBuilder.h"
#include "run/TokenSplitter.h"

namespace {

constexpr int kFfoMaxLineLength = 119;
constexpr int kFfoNumbers = 10;  // h k l and seven values
constexpr int kAmplitudeColumn = 4;
constexpr int kIntensityColumn = 9;
// Io at or below this counts as not observed.
constexpr double kObservedIntensity = 0.001;

// The first ten blank-separated numbers of a line; false when there are
// fewer or one of them is not a number.
bool ReadTenNumbers(char* line, double (&values)[kFfoNumbers]) {
  TokenSplitter splitter;
  splitter.Start(line, " \t");
  for (int i = 0; i < kFfoNumbers; ++i) {
    const char* token = splitter.Next();
    if (token == nullptr || !ReadWholeNumber(token, std::strlen(token), values[i], false)) return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (values[i] != std::floor(values[i])) return false;
  }
  return true;
}

}  // namespace

bool ReadFfoFile(MEMData& data, const std::string& path) {
  data.settings_.intensityData_ = 1;
  std::FILE* file = OpenDataFile(path);
  if (file == nullptr) return false;
  ReflectionFileLines lines(file, kFfoMaxLineLength, "<#");
  SetAsideTally setAside;
  VectorBase unobserved;
  const double scio = static_cast<double>(data.settings_.scio_);
  for (char* line = lines.Next(); line != nullptr; line = lines.Next()) {
    double v[kFfoNumbers];
    StructureFactorOSKA* record = nullptr;
    if (lines.overlong() || !ReadTenNumbers(line, v) ||
        (record = NewReflectionRecord(v[0], v[1], v[2])) == nullptr) {
      lines.MarkDamaged();
      continue;
    }
    const double amplitude = v[kAmplitudeColumn];
    const double intensity = v[kIntensityColumn];
    if (!(intensity > kObservedIntensity)) {
      record->fObs_[0] = amplitude;
      record->fObs_[1] = intensity;
      unobserved.add(record);
      continue;
    }
    const double invSigma = std::sqrt(scio * intensity) / (0.5 * amplitude);
    if (!IsUsableInverseSigma(invSigma)) {
      // |F| = 0 (or negative) beside a positive Io: no uncertainty follows.
      setAside.Add();
      unobserved.add(record);
      continue;
    }
    record->fObs_[0] = amplitude;
    record->fObs_[1] = intensity;
    record->invSigma_ = invSigma;
    data.reflections_.add(record);
  }
  std::fclose(file);
  lines.ReportDamaged();
  setAside.Report("unobserved");
  return BuildReflectionList(data, unobserved);
}
