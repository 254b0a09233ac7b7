#include "run/Messages.h"

#include <cstdio>

namespace {

int PrintToStandardOutput(const char* format, va_list arguments) { return std::vprintf(format, arguments); }

MessageHook generalHook = PrintToStandardOutput;
MessageHook errorHook = PrintToStandardOutput;
bool statusLineShown = false;

constexpr char kClearToLineEnd[] = "\033[K";

}  // namespace

void BindMessageChannels() {
  generalHook = PrintToStandardOutput;
  errorHook = PrintToStandardOutput;
}

void SetMessageHooks(MessageHook general, MessageHook error) {
  generalHook = general ? general : PrintToStandardOutput;
  errorHook = error ? error : PrintToStandardOutput;
}

void PrintStatusLine(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::printf("\r%s%s", text, kClearToLineEnd);
  std::fflush(stdout);
  statusLineShown = true;
}

void EndStatusLine() {
  if (!statusLineShown) return;
  statusLineShown = false;
  std::printf("\n");
}

int PrintMessage(const char* format, ...) {
  EndStatusLine();
  va_list arguments;
  va_start(arguments, format);
  int written = generalHook(format, arguments);
  va_end(arguments);
  return written;
}

int PrintError(const char* format, ...) {
  EndStatusLine();
  va_list arguments;
  va_start(arguments, format);
  int written = errorHook(format, arguments);
  va_end(arguments);
  return written;
}
