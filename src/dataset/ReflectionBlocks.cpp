/*
 * Reads the three announced reflection blocks into the data set through one shared line buffer.
 * ReadCount reads each block's count line and NextBlockLine reads its lines. Each parsed line
 * becomes a heap record from NewReflectionRecord, which is then either appended to
 * data_.reflections_ or deleted. Lines with too few numbers or indices past the Miller bound are
 * skipped without a message and still use up one announced line. ReflectionFormat decides how many
 * numbers a line holds, which of them are read as doubles, and how invSigma_ follows from SCIO.
 */
#include "dataset/ReflectionBlocks.h"

#include <cmath>
#include <vector>

#include "run/Messages.h"
#include "run/NumberParsing.h"

namespace {

// Larger indices cannot come from a real measurement and would overflow the
// index arithmetic of the grid.
constexpr double kMaxMillerIndex = 1.0e6;

// Reads up to `count` numbers: the first `doubleCount` as doubles, the rest
// as floats (widened). Returns how many were read.
int ReadNumbers(const char* text, double* values, int count, int doubleCount) {
  // Reading stops at the first number that fails, so the return is the length of the readable
  // prefix: asked for 7, a line of five numbers returns 5.
  const char* cursor = text;
  for (int i = 0; i < count; ++i) {
    if (i < doubleCount) {
      if (!ReadDouble(cursor, values[i])) return i;
    } else {
      float value = 0.0f;
      // Numbers past doubleCount pass through float, so they keep only float precision even though
      // they are stored as doubles.
      if (!ReadFloat(cursor, value)) return i;
      values[i] = value;
    }
  }
  return count;
}

// NaN and infinities fail isfinite and negative values fail the sign test; zero passes.
bool UsableInverseSigma(double invSigma) { return std::isfinite(invSigma) && invSigma >= 0.0; }

// Rounds half up: 2.5 gives 3, -2.5 gives floor(-2.0) = -2, -2.6 gives floor(-2.1) = -3.
int RoundIndex(double x) { return static_cast<int>(std::floor(x + 0.5)); }

}  // namespace

StructureFactorOSKA* NewReflectionRecord(double h, double k, double l) {
  const double indices[3] = {h, k, l};
  for (double x : indices) {
    // Written as a negated <= so that NaN indices, for which every comparison is false, are
    // rejected as well.
    if (!(std::fabs(x) <= kMaxMillerIndex)) return nullptr;
  }
  // The caller owns the record: every reader here either adds it to reflections_ or deletes it.
  StructureFactorOSKA* record = new StructureFactorOSKA();
  record->indexWidth_ = 3;
  record->indices_ = {RoundIndex(h), RoundIndex(k), RoundIndex(l)};
  record->phaseWidth_ = 2;
  record->stabilizer_ = 1;
  record->flags_ = 0;
  record->weight_ = 1.0;
  return record;
}

bool ReflectionBlockReader::ReadCount(const char* what, int& count) {
  count = 0;
  if (NextDataLine(file_, line_) == nullptr) return false;
  const char* cursor = line_;
  if (!ReadInt(cursor, count)) {
    // Not a number, or one beyond any int: the lines that follow are then
    // read as the next blocks, so say so.
    PrintError("The number of %s cannot be read from the line \"%s\"; no %s are read.\n", what, line_, what);
    return true;
  }
  // A negative count becomes 0, so the block's loop reads no lines.
  if (count < 0) {
    PrintError("The number of %s is negative (%d); no %s are read.\n", what, count, what);
    count = 0;
  }
  return true;
}

bool ReflectionBlockReader::NextBlockLine(const char* what, int announced, int read) {
  if (NextDataLine(file_, line_) != nullptr) return true;
  PrintError("The file ended after %d of the %d %s it announces.\n", read, announced, what);
  return false;
}

void ReflectionBlockReader::ReportUnusableSigma(const char* what, int skipped) {
  if (skipped > 0) {
    PrintError("%d %s with a standard uncertainty that is not positive were skipped.\n", skipped, what);
  }
}

StructureFactorOSKA* ReflectionBlockReader::ReadIsolatedLine() {
  double v[7] = {0, 0, 0, 0, 0, 0, 0};
  // A .mem line is six doubles; a .fos line has its h k l as doubles and
  // the rest as floats.
  const int needed = format_.fos ? 7 : 6;
  // A .mem line needs six numbers, all doubles; a .fos line needs seven, with only h k l as
  // doubles. A shorter line yields null and is skipped by ReadIsolated.
  if (ReadNumbers(line_, v, needed, format_.fos ? 3 : 6) < needed) return nullptr;
  StructureFactorOSKA* record = NewReflectionRecord(v[0], v[1], v[2]);
  if (record == nullptr) return nullptr;
  record->fObs_[0] = v[3];
  record->fObs_[1] = v[4];
  if (format_.fos) {
    const float sigmaI = static_cast<float>(v[5]);
    const float io = static_cast<float>(v[6]);
    // For .fos: invSigma = sqrt(scio*Io + c) / (0.5*sigmaI). With scio 1, Io 100, c 0 and sigmaI 4
    // this gives 10 / 2 = 5. A zero sigmaI or a negative variance gives a value that ReadIsolated
    // rejects.
    const float variance = format_.scio * io + format_.intensityConstant;
    record->invSigma_ = static_cast<double>(std::sqrt(variance)) / (0.5 * sigmaI);
    // Only a warning; the record is kept. The negated test also catches a NaN Io.
    if (!(io > 1.0e-16)) {
      PrintError("Caution! Io is too small (< 1.0e-16). Io(%2d %2d %2d)=%E\n", record->indices_[0],
                 record->indices_[1], record->indices_[2], static_cast<double>(io));
    }
  } else {
    // For .mem: sqrt(scio) / sigma. With scio 4 and sigma 0.5 this gives 4; a zero or negative
    // sigma gives a value that fails UsableInverseSigma.
    record->invSigma_ = static_cast<double>(std::sqrt(format_.scio)) / v[5];
  }
  return record;
}

bool ReflectionBlockReader::ReadIsolated() {
  int announced = 0;
  if (!ReadCount("isolated reflections", announced)) return false;
  int unusable = 0;
  bool more = true;
  for (int i = 0; i < announced; ++i) {
    if (!NextBlockLine("isolated reflections", announced, i)) {
      more = false;
      break;
    }
    StructureFactorOSKA* record = ReadIsolatedLine();
    // A malformed line still counts as one of the announced lines but adds nothing to
    // isolatedCount_.
    if (record == nullptr) continue;
    if (!UsableInverseSigma(record->invSigma_)) {
      delete record;
      ++unusable;
      continue;
    }
    data_.reflections_.add(record);
    // isolatedCount_ counts only the records kept, so it can be smaller than the announced count.
    ++data_.isolatedCount_;
  }
  ReportUnusableSigma("isolated reflections", unusable);
  return more;
}

// Each group takes its observed value and uncertainty from its first member
// line with five numbers, and all its members share that uncertainty. A group
// without such a line has nothing to be fitted to and is dropped; further
// five-number lines in a group give no second value.
bool ReflectionBlockReader::ReadGroups() {
  int announced = 0;
  if (!ReadCount("groups", announced)) return false;
  const double sqrtScio = static_cast<double>(std::sqrt(format_.scio));
  int withoutValue = 0;
  int extraValues = 0;
  int unusable = 0;
  bool more = true;
  for (int g = 0; g < announced && more; ++g) {
    if (!NextBlockLine("groups", announced, g)) {
      more = false;
      break;
    }
    int members = 0;
    const char* cursor = line_;
    // A line without a leading integer uses up one announced group but reads no member lines.
    if (!ReadInt(cursor, members)) continue;  // starts no group
    if (members < 0) {
      PrintError("A group announces a negative number of members (%d); it is skipped.\n", members);
      continue;
    }
    std::vector<StructureFactorOSKA*> records;
    bool hasValue = false;
    double value = 0.0;
    double invSigma = 0.0;
    for (int j = 0; j < members; ++j) {
      if (!NextBlockLine("group member lines", members, j)) {
        more = false;
        break;
      }
      double v[5] = {0, 0, 0, 0, 0};
      const int count = ReadNumbers(line_, v, 5, format_.fos ? 3 : 5);
      // Fewer than three numbers means no indices, so the line is not a member at all.
      if (count < 3) continue;
      StructureFactorOSKA* record = NewReflectionRecord(v[0], v[1], v[2]);
      if (record == nullptr) continue;
      records.push_back(record);
      // Lines with three or four numbers are plain members; a lone fourth number is ignored.
      if (count < 5) continue;
      if (hasValue) {
        ++extraValues;
        continue;
      }
      hasValue = true;
      value = v[3];
      // .fos takes 1/sigma in float without SCIO, .mem takes sqrt(scio)/sigma. With sigma 2 and
      // scio 1, both give 0.5.
      invSigma = format_.fos ? static_cast<double>(1.0f / static_cast<float>(v[4])) : sqrtScio / v[4];
    }
    // A group whose member lines all failed is dropped without being counted. A group cut off by
    // the end of the file still keeps the members read so far when one of them carried a value.
    if (records.empty()) continue;
    if (!hasValue || !UsableInverseSigma(invSigma)) {
      if (hasValue)
        ++unusable;
      else
        ++withoutValue;
      for (StructureFactorOSKA* record : records) delete record;
      continue;
    }
    // The members of one group are appended one after another, and groupSizes_, groupValues_ and
    // groupInvSigmas_ each gain one entry per kept group.
    for (StructureFactorOSKA* record : records) {
      record->invSigma_ = invSigma;
      data_.reflections_.add(record);
    }
    data_.groupSizes_.push_back(static_cast<int>(records.size()));
    data_.groupValues_.push_back(value);
    data_.groupInvSigmas_.push_back(invSigma);
    data_.groupedCount_ += static_cast<int>(records.size());
    ++data_.groupCount_;
  }
  if (withoutValue > 0) {
    PrintError("%d groups have no member line with an observed value; they are left out.\n", withoutValue);
  }
  if (extraValues > 0) {
    PrintError(
        "%d further member lines with an observed value were read as plain members: "
        "a group takes the value of its first one.\n",
        extraValues);
  }
  ReportUnusableSigma("groups", unusable);
  return more;
}

bool ReflectionBlockReader::ReadUnobserved() {
  int announced = 0;
  if (!ReadCount("unobserved reflections", announced)) return false;
  for (int i = 0; i < announced; ++i) {
    // Unlike the other blocks, this one returns as soon as the file ends.
    if (!NextBlockLine("unobserved reflections", announced, i)) return false;
    double v[4] = {0, 0, 0, 0};
    // Exactly three numbers are required: a line that also carries a fourth number is skipped, as
    // is one with fewer than three.
    if (ReadNumbers(line_, v, 4, 4) != 3) continue;
    StructureFactorOSKA* record = NewReflectionRecord(v[0], v[1], v[2]);
    if (record == nullptr) continue;
    record->invSigma_ = 0.0;
    data_.reflections_.add(record);
    ++data_.unobservedCount_;
  }
  return true;
}
