// Captures what the program prints on its message channels during a test.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "run/Messages.h"

namespace oska_test {

inline std::string& CapturedMessages() {
  static std::string text;
  return text;
}

inline int CaptureMessage(const char* format, va_list arguments) {
  char buffer[4096];
  int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  CapturedMessages() += buffer;
  return written;
}

// Routes both channels into CapturedMessages() while it lives.
class MessageCapture {
public:
  MessageCapture() {
    CapturedMessages().clear();
    SetMessageHooks(CaptureMessage, CaptureMessage);
  }
  ~MessageCapture() { SetMessageHooks(nullptr, nullptr); }
  const std::string& text() const { return CapturedMessages(); }
};

}  // namespace oska_test
