#include "dataset/HklFileReader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dataset/MeasurementCheck.h"
#include "dataset/ReaderSteps.h"
#include "dataset/ReflectionBlocks.h"
#include "dataset/ReflectionFileLines.h"
#include "dataset/ReflectionListBuilder.h"
#include "run/Messages.h"

namespace {

constexpr int kHklMaxLineLength = 119;
// h, k, l in four columns each, I and sigma in eight: a reflection line
// holds at least these 28 characters; what follows (batch number, direction
// cosines) is not used.
constexpr int kFieldCount = 5;
constexpr size_t kFieldStart[kFieldCount] = {0, 4, 8, 12, 20};
constexpr size_t kFieldWidth[kFieldCount] = {4, 4, 4, 8, 8};
constexpr size_t kReflectionLineLength = 28;
// The largest magnitude the eight-column intensity fields hold in the
// format's fixed notation; "1e38" squeezed in would overflow the moments.
constexpr double kMaxFieldValue = 99999999.0;

// Values that are not finite are set aside with the other unusable ones.
bool BeyondTheField(double value) { return std::isfinite(value) && std::fabs(value) > kMaxFieldValue; }

enum class LineKind { kReflection, kDamaged, kEndMarker };

struct HklLine {
  double h = 0, k = 0, l = 0, intensity = 0, sigma = 0;
};

LineKind ReadFields(const char* line, HklLine& out) {
  double values[kFieldCount];
  for (int f = 0; f < kFieldCount; ++f) {
    if (!ReadWholeNumber(line + kFieldStart[f], kFieldWidth[f], values[f], true)) return LineKind::kDamaged;
  }
  for (int f = 0; f < 3; ++f) {
    if (values[f] != std::floor(values[f])) return LineKind::kDamaged;
  }
  out = {values[0], values[1], values[2], values[3], values[4]};
  // By the convention of the format, 0 0 0 ends the reflection list; what
  // follows is often instrument or refinement text.
  if (out.h == 0 && out.k == 0 && out.l == 0) return LineKind::kEndMarker;
  return LineKind::kReflection;
}

class HklReading {
public:
  HklReading(MEMData& data, std::FILE* file)
      : data_(data),
        lines_(file, kHklMaxLineLength, ""),
        sqrtScio_(static_cast<double>(std::sqrt(data.settings_.scio_))) {}

  // False after a message when a value is beyond what the format writes.
  bool ReadAll() {
    for (char* line = lines_.Next(); line != nullptr; line = lines_.Next()) {
      if (lines_.overlong()) {
        lines_.MarkDamaged();
        continue;
      }
      if (std::strlen(line) < kReflectionLineLength) {
        if (lines_.Next() != nullptr) {
          PrintError(
              "A line shorter than the %d characters of a reflection line ends the reflection list; "
              "the rest of the file is not read.\n",
              static_cast<int>(kReflectionLineLength));
        }
        break;
      }
      HklLine fields;
      const LineKind kind = ReadFields(line, fields);
      if (kind == LineKind::kEndMarker) break;
      if (kind == LineKind::kDamaged) {
        lines_.MarkDamaged();
        continue;
      }
      if (BeyondTheField(fields.intensity) || BeyondTheField(fields.sigma)) {
        PrintError("The reflection %g %g %g has the intensity %g and sigma %g; an .hkl field holds at most %.0f.\n",
                   fields.h, fields.k, fields.l, fields.intensity, fields.sigma, kMaxFieldValue);
        return false;
      }
      Take(fields);
    }
    lines_.ReportDamaged();
    setAside_.Report("unobserved");
    return true;
  }

  VectorBase& unobserved() { return unobserved_; }

private:
  void Take(const HklLine& fields) {
    StructureFactorOSKA* record = NewReflectionRecord(fields.h, fields.k, fields.l);
    if (record == nullptr) {
      lines_.MarkDamaged();
      return;
    }
    if (!setAside_.Accept(fields.intensity, fields.sigma)) {
      unobserved_.add(record);
      return;
    }
    record->fObs_[0] = fields.intensity;
    record->invSigma_ = sqrtScio_ / fields.sigma;
    if (fields.intensity > data_.settings_.sigmaCutoff_ * fields.sigma) {
      data_.reflections_.add(record);
    } else {
      unobserved_.add(record);
    }
  }

  MEMData& data_;
  ReflectionFileLines lines_;
  double sqrtScio_;
  SetAsideTally setAside_;
  VectorBase unobserved_;
};

}  // namespace

bool ReadHklFile(MEMData& data, const std::string& path) {
  data.settings_.intensityData_ = 1;
  std::FILE* file = OpenDataFile(path);
  if (file == nullptr) return false;
  HklReading reading(data, file);
  const bool read = reading.ReadAll();
  std::fclose(file);
  return read && BuildReflectionList(data, reading.unobserved());
}
