/*
 * Collects the messages of a run per thread. Each RunLog makes itself the current log of its
 * thread on construction and restores the previous one on destruction, so nested logs form a stack
 * and must end in reverse order. The two hooks installed by RouteMessagesToRunLogs format each
 * message into the current log, or print it to standard output when the thread has none. A mutex
 * guards the strings.
 */
#include "RunLog.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "run/Messages.h"

namespace {

thread_local RunLog* currentLog = nullptr;

// Messages are short lines; a longer one is cut, never overrun.
constexpr size_t kLongestMessage = 4096;

int AppendToRunLog(const char* format, va_list arguments) {
  if (currentLog == nullptr) return std::vprintf(format, arguments);
  std::vector<char> text(kLongestMessage);
  // vsnprintf keeps at most 4095 characters plus the terminator, but it returns the untruncated
  // length.
  const int written = std::vsnprintf(text.data(), text.size(), format, arguments);
  currentLog->Append(text.data());
  return written;
}

int AppendErrorToRunLog(const char* format, va_list arguments) {
  if (currentLog == nullptr) return std::vprintf(format, arguments);
  std::vector<char> text(kLongestMessage);
  const int written = std::vsnprintf(text.data(), text.size(), format, arguments);
  currentLog->AppendError(text.data());
  return written;
}

}  // namespace

RunLog::RunLog() : previous_(currentLog) { currentLog = this; }

RunLog::~RunLog() { currentLog = previous_; }

void RunLog::Append(const char* text) {
  std::lock_guard<std::mutex> guard(lock_);
  text_ += text;
}

void RunLog::AppendError(const char* text) {
  std::lock_guard<std::mutex> guard(lock_);
  text_ += text;
  errors_ += text;
}

std::string RunLog::Errors() const {
  std::lock_guard<std::mutex> guard(lock_);
  return errors_;
}

std::string RunLog::Text() const {
  std::lock_guard<std::mutex> guard(lock_);
  return text_;
}

std::string RunLog::TakeNew() {
  std::lock_guard<std::mutex> guard(lock_);
  std::string fresh = text_.substr(taken_);
  // taken_ marks the end of what the last TakeNew call returned.
  taken_ = text_.size();
  return fresh;
}

void RouteMessagesToRunLogs() { SetMessageHooks(AppendToRunLog, AppendErrorToRunLog); }
