/*
 * Parses the arguments of three condition-file keywords into MEMSettings: a list of map formats
 * folded into a bit set, a prior-model path, and a beam choice. NextWord is the shared tokenizer.
 * It advances a cursor the caller holds, so repeated calls walk the text word by word. Unknown
 * words are reported through PrintError and leave the settings unchanged.
 */
#include "settings/MapModelKeywords.h"

#include <cctype>

#include "run/Messages.h"
#include "run/PathOperations.h"
#include "run/TextUtilities.h"
#include "settings/PathArgument.h"

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n'; }

// Skips separators, then collects characters up to the next separator and lower-cases them. The
// result is empty only when the text is used up, which is how callers detect the end.
std::string NextWord(const char*& cursor) {
  while (*cursor && IsSeparator(*cursor)) ++cursor;
  std::string word;
  while (*cursor && !IsSeparator(*cursor)) word.push_back(*cursor++);
  LowerCase(word);
  return word;
}

}  // namespace

void ReadMapFormats(const char* text, MEMSettings& settings) {
  const char* cursor = text;
  // Words act in order: "none ccp4" leaves only the ccp4 bit, "ccp4 none" leaves 0, and "CCP4,
  // xsf" gives 1|4 = 5.
  for (std::string word = NextWord(cursor); !word.empty(); word = NextWord(cursor)) {
    if (word == "ccp4") {
      settings.mapFormats_ |= kMapFormatCcp4;
    } else if (word == "mrc") {
      settings.mapFormats_ |= kMapFormatMrc;
    } else if (word == "xsf") {
      settings.mapFormats_ |= kMapFormatXsf;
    } else if (word == "none") {
      settings.mapFormats_ = 0;
    } else {
      PrintError("Unknown map format \"%s\" ignored (ccp4, mrc or xsf).\n", word.c_str());
    }
  }
}

void ReadPriorModel(const char* text, const std::string& conditionPath, MEMSettings& settings) {
  std::string path = PathArgument(text);
  if (path.empty()) {
    PrintError("The keyword prior_model needs the path of a CIF file; it was ignored.\n");
    return;
  }
  ResolveAgainstFileDirectory(path, conditionPath);
  settings.priorModelPath_ = path;
}

void ReadPriorModelBeam(const char* text, MEMSettings& settings) {
  const char* cursor = text;
  const std::string word = NextWord(cursor);
  if (word == "xray" || word == "x-ray") {
    settings.priorModelBeam_ = kModelBeamXray;
  } else if (word == "neutron") {
    settings.priorModelBeam_ = kModelBeamNeutron;
  } else {
    PrintError("Unknown prior_model_beam \"%s\" ignored (xray or neutron).\n", word.c_str());
  }
}
