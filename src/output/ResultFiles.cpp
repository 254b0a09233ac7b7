#include "output/ResultFiles.h"

#include "dataset/MEMData.h"
#include "engine/EngineState.h"
#include "output/CycleLog.h"
#include "output/DensityFile.h"
#include "output/MapFiles.h"
#include "output/Report.h"
#include "output/SideFiles.h"
#include "output/WholeFile.h"

int ResultFileCount(const MEMData& data, const MEMEngineState& engine) {
  const MEMSettings& s = data.settings_;
  const int channels = (engine.in_.f000Plus != 0.0 ? 1 : 0) + (engine.in_.f000Minus != 0.0 ? 1 : 0);
  return 3 + (s.epsOutput_ == 0 ? 1 : 0) + (s.feedbackMode_ != kFeedbackNone ? 1 : 0) +
         (s.intensityData_ == 1 ? 1 : 0) + MapFileCount(s.mapFormats_, channels);
}

int WriteResultFiles(const MEMData& data, const MEMEngineState& engine) {
  const MEMSettings& s = data.settings_;
  // The files of one writing replace the earlier set together: after a
  // failure every earlier file stays, so the set never mixes two runs.
  WholeFileSet files;
  // The density first: it is what a restart needs, and on a nearly full
  // disk it must not lose its room to the report, which comes last.
  int failures = WriteDensityFile(data, engine);
  if (s.feedbackMode_ != kFeedbackNone) failures += WriteFeedbackFile(s.fbaPath_, engine.refl_, s.feedbackMode_);
  if (s.intensityData_ == 1) failures += WriteSuperflipInput(data, engine);
  if (s.mapFormats_ != 0) failures += WriteMapFiles(data, engine);
  failures += WriteCycleLog(CycleLogPath(s.pgridPath_), engine.progress_.Records());
  // Statistics that are not finite make a meaningless report; the run ends
  // with status 1 and says so. The densities are the last accepted ones,
  // which the iteration only takes with finite values.
  if (engine.ResultsAreFinite()) failures += WriteReport(data, engine);
  const int writeFailures = files.Failures();
  return failures + files.Replace() - writeFailures;
}
