/*
 * Writes the settings of a run as a condition file beside the data file, in the keyword lines that
 * ReadConditionLines parses. WriteConditionFile opens the file and records its path in
 * conditionPath_. It then writes the head, crystal, iteration, weight and tail sections in that
 * order. Values that steer the run are written with the fewest digits that read back identically.
 * Lines whose value does not apply are written behind "#", so the reader skips them. Write errors
 * are gathered once at the end, through ferror and the result of fclose.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "run/FileType.h"
#include "run/Messages.h"
#include "run/PathOperations.h"
#include "settings/ConditionFile.h"
#include "settings/LambdaControlMode.h"
#include "settings/SettingsPrompts.h"
#include "settings/WeightRefitMode.h"

namespace {

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The shortest text that reads back as the same number, so that the saved
// file reproduces the run it was saved from bit for bit ("%g" keeps six digits).
std::string ExactText(double value) {
  char text[40];
  // Tries 6 to 17 significant digits, stopping at the first text that strtod turns back into the
  // same double. For example, 0.1 stops at 6 digits as "0.1". Seventeen digits are enough for any
  // finite double, but a NaN never compares equal, so it keeps the 17-digit text.
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

std::string ExactText(float value) {
  char text[40];
  // Nine digits are enough for any finite float. The widening to double for printf is exact, so
  // only the printed text can differ.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  return text;
}

// SCIO as scale_sigma = 1/sqrt(SCIO) when a scale read back gives the same
// SCIO (as the reader computes it, in float); otherwise SCIO itself.
void WriteScio(std::FILE* file, float scio) {
  // Example: scio 0.25 gives scale 2, printed "2". It reads back as 2, and 1/(2*2) is 0.25, so
  // "scale_sigma 2" is written. When no text of 6 to 9 digits survives the reader's float formula,
  // the raw scio line is written instead.
  const float scale = 1.0f / std::sqrt(scio);
  char text[40];
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(scale));
    const float read = std::strtof(text, nullptr);
    if (1.0f / (read * read) == scio) {
      std::fprintf(file, "scale_sigma %s\n\n", text);
      return;
    }
  }
  std::fprintf(file, "scio %s\n\n", ExactText(scio).c_str());
}

// Each section's explanatory comment comes from the shared SettingsPrompts table, by index.
void WritePrompt(std::FILE* file, int index) { std::fprintf(file, "%s\n", SettingsPrompts[index]); }

// The file types for which the resolution line is written behind "#".
bool CarriesOwnGrid(int fileType) {
  return fileType == kFileTypeMem || fileType == kFileTypeMemTwoDensities || fileType == kFileTypeFos ||
         fileType == kFileTypeMep || fileType == kFileTypeMepTwoDensities;
}

// Named always, so that a saved file reproduces its run whatever the default.
void WriteLambdaControl(std::FILE* file, const MEMSettings& settings) {
  std::fprintf(file, "# How L-BFGS moves lambda: fast (the default) or standard.\n");
  std::fprintf(file, "lambda_control %s\n",
               settings.lambdaControl_ == kLambdaControlStandard ? "standard" : "fast");
  // Only the two words that ReadWeightRefit accepts are ever written. kWeightRefitByControl has no
  // word, so no line is written for it.
  if (settings.weightRefit_ != kWeightRefitByControl) {
    std::fprintf(file, "# Automatic weights refitted at restarts of L-BFGS, or never.\n");
    std::fprintf(file, "weight_refit %s\n", settings.weightRefit_ == kWeightRefitAtRestarts ? "restarts" : "never");
  }
  std::fprintf(file, "\n");
}

void WriteHead(std::FILE* file, const MEMSettings& settings) {
  std::fprintf(file, "#OSKA_FORMAT_VER 1.0\n");
  // The reader sets intensityData_ only when it sees mem(i) or MEM(I). "MEM(F)" therefore leaves
  // its default of 0.
  std::fprintf(file, settings.intensityData_ != 0 ? "perform MEM(I)\n\n" : "perform MEM(F)\n\n");
  std::string dataPath = settings.dataPath_;
  // The reader resolves this path against the condition file's folder. conditionPath_ must
  // therefore already hold the new file's path, as WriteConditionFile sets it before calling here.
  RelativePath(dataPath, settings.conditionPath_);
  std::fprintf(file, "# Name of an intensity data file.\n");
  std::fprintf(file, "# (*.fos, *.mem, *.fcf, *.BayMEM, *.ffo, *.hkl)\n");
  std::fprintf(file, "data %s\n\n", dataPath.c_str());
  if (settings.fileType_ == kFileTypeMem || settings.fileType_ == kFileTypeMemTwoDensities) {
    WritePrompt(file, 1);
    const bool twoDensities =
        settings.fileType_ == kFileTypeMemTwoDensities || settings.fileType_ == kFileTypeMepTwoDensities;
    // The reader lower-cases keywords, so "Mem_file_type" matches. ReadMemFileType acts only after
    // a data line has set a .mem type, which is why this line follows the data line.
    std::fprintf(file, "Mem_file_type %d\n\n", twoDensities ? 1 : 0);
  } else {
    // The feedback mode is written as a bare value line under its prompt. The reader ignores such
    // lines, so feedbackMode_ is not read back.
    std::fprintf(file, "%s\n%d\n\n", SettingsPrompts[10], settings.feedbackMode_);
  }
  WritePrompt(file, 3);
  std::fprintf(file, "algorithm %d\n\n", settings.algorithm_);
  WriteLambdaControl(file, settings);
}

void WriteCrystal(std::FILE* file, const MEMSettings& settings, const DataSetHeader& header) {
  // Cell and space group are written only for .ffo and .hkl data. "%g" keeps six significant
  // digits here, unlike ExactText.
  if (settings.fileType_ == kFileTypeFfo || settings.fileType_ == kFileTypeHkl) {
    const auto& cell = header.cell_;
    std::fprintf(file, "# Unit cell parameters.\n");
    std::fprintf(file, "cell   %g %g %g %g %g %g\n", cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
    std::fprintf(file, "# Space group number and setting.\n");
    std::fprintf(file, "space_group %d %d\n", header.spaceGroupNumber_, header.spaceGroupSetting_);
  }
  // The count line is followed by exactly that many species lines, which ReadSpecies reads in
  // turn. "%2s" right-aligns one-letter symbols, and the reader skips the leading blanks.
  if (settings.intensityData_ != 0) {
    std::fprintf(file, "# The number of chemical species.\n");
    std::fprintf(file, "# Name of chemical species and numbers of atoms in the unit cell.\n");
    std::fprintf(file, "elements %d\n", static_cast<int>(header.speciesSymbols_.size()));
    for (std::size_t i = 0; i < header.speciesSymbols_.size(); ++i)
      std::fprintf(file, "    %2s  %g\n", header.speciesSymbols_[i].c_str(), header.speciesCounts_[i]);
  }
}

void WriteIterationSettings(std::FILE* file, const MEMSettings& settings) {
  std::fprintf(file, "# Resolution of grids in unit cell (in Angstrom).\n");
  // The "!(> 0)" test also sends a NaN to the "#" branch. For example, resolution 0 is written as
  // "# resolution 0.000000", so a reread keeps the default.
  if (CarriesOwnGrid(settings.fileType_) || !(settings.resolution_ > 0.0))
    std::fprintf(file, "# resolution %f\n\n", settings.resolution_);
  else
    std::fprintf(file, "resolution %f\n\n", settings.resolution_);
  if (UsesZspa(settings)) {
    WritePrompt(file, 6);
    std::fprintf(file, "# Input \"auto\" for automatic determination of Lambda.\n");
    // With kLambdaTypeFromDataFile no lambda line is written at all.
    if (settings.lambdaType_ == kLambdaTypeCalculated)
      std::fprintf(file, "lambda auto\n");
    else if (settings.lambdaType_ == kLambdaTypeUser)
      std::fprintf(file, "lambda %s\n", ExactText(settings.lambda_).c_str());
    WritePrompt(file, 8);
    std::fprintf(file, "lambda_coef %s\n\n", ExactText(settings.lambdaCoef_).c_str());
  }
  std::fprintf(file, "# A scaling parameter to adjust sigma(F) and sigma(I)\n");
  std::fprintf(file, "# The keyword \"SCIO\" can also be used for backward compatibility.\n");
  std::fprintf(file, "# SCIO = 1 / (scale_sigma^2)\n");
  WriteScio(file, settings.scio_);
  WritePrompt(file, 12);
  const auto& cn = settings.weightCn_;
  std::fprintf(file, "weight_cn");
  // All eight fractions go on one line, matching the eight values ReadDoubles takes for weight_cn.
  for (double fraction : cn) std::fprintf(file, " %s", ExactText(fraction).c_str());
  std::fprintf(file, "\n\n");
}

void WriteWeightSettings(std::FILE* file, const MEMSettings& settings) {
  std::fprintf(
      file, "# Weighting parameters, W(d), for Fo or |Fo|^2 based on interplanar spacing d of hkl reflection.\n");
  std::fprintf(file, "# Type of weighting functions:\n");
  std::fprintf(file, "#     auto: W(d) = exp{-A/2d - B/(2d)^0.5} * (m^C) * D,\n");
  std::fprintf(file, "#    power: W(d) = (d^A) * (m^C) * D,\n");
  std::fprintf(file, "#    where m is multiplicity of a diffraction peak.\n");
  std::fprintf(file, "#    The parameter D will be automatically calculated such that <W> becomes 1.\n");
  // Any negative code is written as "auto".
  if (settings.weightD_ >= 0.0)
    std::fprintf(file, "weight_d power %s\n\n", ExactText(settings.weightD_).c_str());
  else
    std::fprintf(file, "weight_d auto\n\n");
  std::fprintf(file, "# A weighting parameter for Fo or |Fo |^2 based on multiplicity of Fo.\n");
  std::fprintf(file, "weight_m %s\n\n", ExactText(settings.weightM_).c_str());
  std::fprintf(file, "# A threshold value of Fo or |Fo|^2 input from *.fcf and *.hkl.\n");
  std::fprintf(file, "# If |Fo| < sigma(F) * sigma_cutoff, then the reflection is considered as unobserved.\n");
  std::fprintf(file, "# Default value is 3.\n");
  std::fprintf(file, "sigma_cutoff %s\n\n", ExactText(settings.sigmaCutoff_).c_str());
  std::fprintf(file, "# Maximum difference in d(Angstrom) in grouped reflections.\n");
  std::fprintf(file, "delta_d %g\n\n", 0.0);
}

void WriteTail(std::FILE* file, const MEMSettings& settings) {
  std::fprintf(file, "# A small value used as a criterion for convergence of optimization.\n");
  std::fprintf(file, "# Default value is 1.0e-03.\n");
  // Values within 1e-6 of 0.001 are written behind "#", so a reread uses the default. For example,
  // 0.0010005 reads back as 0.001.
  if (std::fabs(settings.epsilon_ - 0.001) <= 1e-6)
    std::fprintf(file, "# epsilon %g\n\n", 0.001);
  else
    std::fprintf(file, "epsilon %s\n\n", ExactText(settings.epsilon_).c_str());
  std::fprintf(file, "%s\n%d\n\n", SettingsPrompts[11], settings.epsOutput_);
  WritePrompt(file, 2);
  // restart and use_prior are written with their number, so the reader's switch takes that number
  // rather than switching on; 0 stays off.
  std::fprintf(file, "restart %d\n\n", settings.restart_);
  WritePrompt(file, 13);
  std::fprintf(file, "use_prior %d\n\n", settings.usePrior_);
  WritePrompt(file, 15);
  std::fprintf(file, "max_cycles %d\n\n", settings.maxCycles_);
}

}  // namespace

bool WriteConditionFile(MEMSettings& settings, const DataSetHeader& header) {
  // Replaces the data file's extension with ".oska", so "/x/run.hkl" becomes "/x/run.oska". When
  // ExtensionDot returns npos, ".oska" is appended to the whole path.
  const std::size_t dot = ExtensionDot(settings.dataPath_);
  const std::string conditionPath =
      (dot == std::string::npos ? settings.dataPath_ : settings.dataPath_.substr(0, dot)) + ".oska";
  FileHandle file(std::fopen(conditionPath.c_str(), "w"), &std::fclose);
  if (!file) {
    PrintError("Failed to write in %s\n", conditionPath.c_str());
    return false;
  }
  // Set only once the file has opened, and before WriteHead, which makes the data path relative to
  // it.
  settings.conditionPath_ = conditionPath;
  WriteHead(file.get(), settings);
  WriteCrystal(file.get(), settings, header);
  WriteIterationSettings(file.get(), settings);
  WriteWeightSettings(file.get(), settings);
  WriteTail(file.get(), settings);
  // ferror is read before closing. release() keeps the deleter from closing the FILE a second
  // time, so fclose's result, including its final flush, can be checked here.
  const bool written = std::ferror(file.get()) == 0;
  if (std::fclose(file.release()) != 0 || !written) {
    PrintError("Failed to write in %s\n", conditionPath.c_str());
    return false;
  }
  return true;
}
