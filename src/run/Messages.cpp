#include "run/Messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Set when standard output is not a terminal and standard error is another
// file: a log, a pipe or a closed output would hide a failure from the user
// at the terminal, and a batch system keeps the two apart.
bool errorsAlsoOnStandardError = false;

int PrintToStandardOutput(const char* format, va_list arguments) { return std::vprintf(format, arguments); }

int PrintErrorToOutputs(const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  const int written = std::vprintf(format, arguments);
  if (errorsAlsoOnStandardError) {
    std::fflush(stdout);
    std::vfprintf(stderr, format, copy);
  }
  va_end(copy);
  return written;
}

MessageHook generalHook = PrintToStandardOutput;
MessageHook errorHook = PrintErrorToOutputs;
bool statusLineShown = false;

constexpr char kClearToLineEnd[] = "\033[K";

}  // namespace

bool StandardErrorIsSeparate() {
  if (isatty(STDOUT_FILENO)) return false;
  struct stat output, error;
  if (fstat(STDERR_FILENO, &error) != 0) return false;
  if (fstat(STDOUT_FILENO, &output) != 0) return true;  // closed
  return output.st_dev != error.st_dev || output.st_ino != error.st_ino;
}

void BindMessageChannels() {
  generalHook = PrintToStandardOutput;
  errorHook = PrintErrorToOutputs;
  errorsAlsoOnStandardError = StandardErrorIsSeparate();
}

void SetMessageHooks(MessageHook general, MessageHook error) {
  generalHook = general ? general : PrintToStandardOutput;
  errorHook = error ? error : PrintErrorToOutputs;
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
