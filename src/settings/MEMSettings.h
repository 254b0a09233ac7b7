// The settings record of one analysis. Every condition-file keyword,
// preferences-file line and dialogue answer lands in one of these fields.
#pragma once

#include <array>
#include <string>

#include "settings/AnalysisSettings.h"

// Codes of weightD_ below zero; zero and above it is the exponent A of d^A.
constexpr double kWeightDAutomatic = -2.0;    // exponential form fitted to the data
constexpr double kWeightDExponential = -1.0;  // the fixed form exp(-(1/d)^0.5)

// Values of algorithm_; any other value is refused before the run (RunsOptimisation).
constexpr int kAlgorithmZspa = 0;
constexpr int kAlgorithmLbfgs = 1;
constexpr int kAlgorithmCambridge = 2;  // named by old condition files; not run
// ZSPA, handing the run over to L-BFGS when its CONSTR falls too slowly.
constexpr int kAlgorithmZspaLbfgs = 3;
// Newton steps on the dual of the MEM problem (one multiplier per datum),
// lambda moved until CONSTR is 1; where the dual does not apply, the
// combined algorithm runs instead.
constexpr int kAlgorithmDual = 4;
// By the kind of data: the dual Newton analysis for intensities (MEM(I)),
// where it is fastest by far, and ZSPA handing over to L-BFGS for structure
// factors (MEM(F)), where ZSPA alone usually converges sooner.
constexpr int kAlgorithmByData = 5;

// Values of lambdaType_.
constexpr int kLambdaTypeUser = 0;
constexpr int kLambdaTypeCalculated = 1;
constexpr int kLambdaTypeFromDataFile = 2;

// Values of feedbackMode_.
constexpr int kFeedbackIsolated = 0;  // the isolated reflections
constexpr int kFeedbackAll = 1;       // also group members and estimated reflections
constexpr int kFeedbackNone = 2;      // no .fba file

struct MEMSettings {
  int beamSource_ = 0;                // radiation source as entered; stored only
  int fileType_ = 0;                  // file-type code of the data file (run/FileType.h)
  int intensityData_ = 0;             // 1: MEM(I), data on an intensity scale; 0: MEM(F)
  int restart_ = 0;                   // 1: start from the densities of the .pgrid file
  int usePrior_ = 0;                  // 1: prior densities from the _prior.pgrid file
  int algorithm_ = kAlgorithmByData;  // 0 ZSPA, 1 L-BFGS, 3 ZSPA then L-BFGS, 4 dual Newton, 5 by the data, other:
                                      // final statistics only
  std::array<double, 4> weightParams_{{0.0, 0.0, 0.0, 0.5}};  // W(d) parameters of the weights
  double weightD_ = kWeightDAutomatic;                        // W(d): a code above, or the exponent of d
  double weightM_ = 0.0;                                      // exponent C of the multiplicity factor m^C
  std::array<double, 8> weightCn_{{1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}};  // orders 2..16
  int lambdaType_ = kLambdaTypeCalculated;  // initial multiplier: 0 user, 1 calculated, 2 from the data file
  double lambda_ = 0.001;                   // Lagrange multiplier the iteration starts with
  double initialLambda_ = 0.001;            // as shown in the report
  double jsC_ = 0.0;                        // generalized-entropy parameters c, a, b
  double jsA_ = 0.0;
  double jsB_ = 0.0;
  double resolution_ = 0.0;   // voxel spacing (angstrom) when the file gives no grid; 0: from d_min
  double wavelength_ = 0.0;   // angstrom, from a .alb job file
  double deltaD_ = 0.0;       // maximum difference in d within a group of reflections
  double epsilon_ = 0.001;    // convergence criterion
  double sigmaCutoff_ = 3.0;  // |Fo| < sigma * cutoff: unobserved (.fcf, .hkl)
  double weightCutoff_ = 8.0;
  double bIso_ = 0.0;                // overall B from the Wilson plot (set only there)
  double scale_ = 1.0;               // overall scale K from the Wilson plot
  float lambdaCoef_ = 0.05f;         // factor t by which ZSPA raises lambda
  float scio_ = 1.0f;                // SCIO = 1 / scale_sigma^2
  int gConstraint_ = 1;              // G-constraint switch, always 1
  int feedbackMode_ = kFeedbackAll;  // .fba: 0 individual F, 1 all F, 2 no file
  int epsOutput_ = 0;                // 0 write the _eps.raw file, 1 do not
  int savePreferences_ = 0;          // 1: the dialogue writes a condition file
  int maxCycles_ = 1000;
  int lambdaControl_ = 1;      // L-BFGS lambda control: 0 standard, 1 fast (LambdaControlMode)
  int weightRefit_ = -1;       // automatic weights refitted by L-BFGS: WeightRefitMode
  std::string workDir_;        // working directory at start
  std::string dataDir_;        // directory of the data file, with trailing "/"
  std::string baseName_;       // data file name without directory and extension
  std::string conditionPath_;  // condition file last written
  std::string dataPath_;
  std::string pgridPath_;
  std::string outPath_;
  std::string fbaPath_;
  std::string epsPath_;
  unsigned char iterationSwitch_ = 1;  // read only by the iterations
  // Dialogue questions left at their values because standard input had
  // ended, comma-separated; named in the report. Empty when all were answered.
  std::string unansweredQuestions_;
  // Map files written with the result files (MapFormat bits, 0: none).
  int mapFormats_ = 0;
  // Structure model (CIF) whose procrystal density is the prior; empty: none.
  std::string priorModelPath_;
  int priorModelBeam_ = 0;     // ModelBeam: how the model scatters
  AnalysisSettings analysis_;  // density analysis after the run
};

// Whether the algorithm value runs an optimisation: 2 only names one in the
// report, and without one the density written would be no result at all.
inline bool RunsOptimisation(const MEMSettings& settings) {
  return settings.algorithm_ >= kAlgorithmZspa && settings.algorithm_ <= kAlgorithmByData &&
         settings.algorithm_ != kAlgorithmCambridge;
}

// The message that refuses a value that runs no optimisation.
inline std::string NoOptimisationMessage(int algorithm) {
  return "algorithm " + std::to_string(algorithm) +
         " runs no optimisation; use 0 (ZSPA), 1 (L-BFGS), 3 (ZSPA, then L-BFGS), 4 (dual Newton) or 5 (by the "
         "data).\n";
}

// Whether the dual Newton analysis is the one asked for (where it applies).
inline bool AsksDual(const MEMSettings& settings) {
  return settings.algorithm_ == kAlgorithmDual ||
         (settings.algorithm_ == kAlgorithmByData && settings.intensityData_ != 0);
}

// Whether ZSPA handing over to L-BFGS is asked for (or is the fallback of
// the dual's choice).
inline bool RunsCombined(const MEMSettings& settings) {
  return settings.algorithm_ == kAlgorithmZspaLbfgs || settings.algorithm_ == kAlgorithmByData;
}

// The algorithm a run starts with: the combined one begins with ZSPA, but
// not for the generalized entropy, which only L-BFGS maximises.
inline int StartingAlgorithm(const MEMSettings& settings) {
  // The dual run is prepared as the combined one, which it falls back to.
  if (!RunsCombined(settings) && settings.algorithm_ != kAlgorithmDual) return settings.algorithm_;
  const bool generalized = settings.jsA_ != 0.0 && settings.jsB_ != 0.0 && settings.jsC_ != 0.0;
  return generalized ? kAlgorithmLbfgs : kAlgorithmZspa;
}

// Whether a run with these settings may use ZSPA (and its lambda settings).
inline bool UsesZspa(const MEMSettings& settings) {
  return settings.algorithm_ == kAlgorithmZspa || RunsCombined(settings) || settings.algorithm_ == kAlgorithmDual;
}

// Whether a run with these settings may use L-BFGS (and its correction pairs).
inline bool UsesLbfgs(const MEMSettings& settings) {
  return settings.algorithm_ == kAlgorithmLbfgs || RunsCombined(settings) || settings.algorithm_ == kAlgorithmDual;
}
