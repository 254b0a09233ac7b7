/*
 * Thin converters from answer text to settings fields, shared by the console dialogue and the
 * preferences reader.
 */
#include "settings/SettingsAnswers.h"

#include "run/FileType.h"
#include "run/Messages.h"
#include "run/NumberParsing.h"

bool TakeInt(const char* text, int& field) { return ReadInt(text, field); }
bool TakeDouble(const char* text, double& field) { return ReadDouble(text, field); }
bool TakeFloat(const char* text, float& field) { return ReadFloat(text, field); }

bool TakePositiveFloat(const char* text, float& field) {
  float value = 0.0f;
  // The negated comparison also rejects NaN. An answer of "-1" or "0" leaves the field as it was.
  if (!ReadFloat(text, value) || !(value > 0.0f)) return false;
  field = value;
  return true;
}

void TakeEightDoubles(const char* text, std::array<double, 8>& field) {
  ReadDoubles(text, field.data(), static_cast<int>(field.size()));
}

void TakeDensityCount(const char* text, MEMSettings& settings) {
  if (settings.fileType_ != kFileTypeMem && settings.fileType_ != kFileTypeMep) return;
  // Starts at 0, so text with no readable integer counts as one density.
  int k = 0;
  ReadInt(text, k);
  if (k == 0 || k == 1) {
    settings.fileType_ += k;
    return;
  }
  PrintError("The data set type %d is neither 0 (one density) nor 1 (two densities); 0 is used.\n", k);
}
