// Reads a condition file made of the given lines after "data run.mem",
// keeping what the reader said: the keyword tests of one folder share it.
#pragma once

#include <string>

#include "run/TestMessageCapture.h"
#include "settings/ConditionFile.h"
#include "support/TestSupport.h"

namespace oska_test {

struct ConditionRead {
  bool ok = false;
  MEMSettings settings;
  std::string messages;
};

inline ConditionRead ReadConditionLines(const TempDir& dir, const std::string& lines) {
  const std::string path = dir.File("run.oska");
  WriteTextFile(path, "data run.mem\n" + lines + "\n");
  MessageCapture capture;
  ConditionRead result;
  DataSetHeader header;
  result.ok = ReadConditionFile(path, result.settings, header);
  result.messages = capture.text();
  return result;
}

}  // namespace oska_test
