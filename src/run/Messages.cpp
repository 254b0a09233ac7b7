#include "run/Messages.h"

#include <cstdio>

namespace {

int PrintToStandardOutput(const char* format, va_list arguments) { return std::vprintf(format, arguments); }

MessageHook generalHook = PrintToStandardOutput;
MessageHook errorHook = PrintToStandardOutput;

}  // namespace

void BindMessageChannels() {
  generalHook = PrintToStandardOutput;
  errorHook = PrintToStandardOutput;
}

void SetMessageHooks(MessageHook general, MessageHook error) {
  generalHook = general ? general : PrintToStandardOutput;
  errorHook = error ? error : PrintToStandardOutput;
}

int PrintMessage(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = generalHook(format, arguments);
  va_end(arguments);
  return written;
}

int PrintError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = errorHook(format, arguments);
  va_end(arguments);
  return written;
}
