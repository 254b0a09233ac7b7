// A shipped example read as the program reads it: the tables once, the
// condition file, its header and the data set.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/SpaceGroupLoader.h"
#include "dataset/MEMData3D.h"
#include "run/ProgramDirectory.h"
#include "run/TestMessageCapture.h"
#include "settings/ConditionFile.h"
#include "settings/DataSetHeader.h"
#include "support/TestSupport.h"

namespace oska_test {

// `condition` is the path below examples/, e.g. "si/si.oska".
inline ::testing::AssertionResult LoadExample(const std::string& condition, MEMData3D& data) {
  const bool tables = oska_test::LoadTablesBesideTheProgram();
  if (!tables) return ::testing::AssertionFailure() << "the data tables could not be loaded";
  DataSetHeader header;
  MessageCapture capture;
  if (!ReadConditionFile(std::string(OSKA_SOURCE_DIR "/examples/") + condition, data.settings_, header))
    return ::testing::AssertionFailure() << capture.text();
  data.ApplyHeader(header);
  if (!data.Load()) return ::testing::AssertionFailure() << capture.text();
  return ::testing::AssertionSuccess();
}

}  // namespace oska_test
