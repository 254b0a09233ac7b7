// Captures what the program prints on its two message channels while the
// object lives; both channels land in one text, in order.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "run/Messages.h"

class CapturedMessages {
public:
  CapturedMessages() {
    Text().clear();
    SetMessageHooks(Capture, Capture);
  }
  ~CapturedMessages() { SetMessageHooks(nullptr, nullptr); }
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;

  const std::string& text() const { return Text(); }

private:
  static std::string& Text() {
    static std::string text;
    return text;
  }
  static int Capture(const char* format, va_list arguments) {
    char buffer[4096];
    int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    Text() += buffer;
    return written;
  }
};
