/*
 * Routes every printf-style message through two replaceable hooks that print to standard output by
 * default, and closes a terminal status line before any message. PrintFailure formats once into a
 * string so the same text can go to the error hook and, when BindMessageChannels found standard
 * error separate, also to standard error.
 */
#include "run/Messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Set when standard output is not a terminal and standard error is another
// file: a log, a pipe or a closed output would hide a failure from the user
// at the terminal, and a batch system keeps the two apart.
bool failuresAlsoOnStandardError = false;

int PrintToStandardOutput(const char* format, va_list arguments) { return std::vprintf(format, arguments); }

MessageHook generalHook = PrintToStandardOutput;
MessageHook errorHook = PrintToStandardOutput;
bool statusLineShown = false;

std::string FormatArguments(const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  // A va_list can be consumed only once, so the length pass uses a copy and the original is kept
  // for the real write.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A format error (negative length) and an empty result both give an empty text.
  if (length <= 0) return std::string();
  std::vector<char> text(static_cast<size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, arguments);
  return std::string(text.data(), static_cast<size_t>(length));
}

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
  errorHook = PrintToStandardOutput;
  failuresAlsoOnStandardError = StandardErrorIsSeparate();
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
  // The carriage return and the clear-to-line-end sequence overwrite the previous status text even
  // when the new one is shorter; text beyond 255 characters is cut.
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

int PrintFailure(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatArguments(format, arguments);
  va_end(arguments);
  const int written = PrintError("%s", text.c_str());
  if (failuresAlsoOnStandardError) {
    // Flushing first writes out the error-channel text already buffered on standard output before
    // the copy goes to standard error.
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
  }
  return written;
}
