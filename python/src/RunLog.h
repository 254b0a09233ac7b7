// The messages of one analysis run from Python: the program's two message
// channels write into the log of the run on the calling thread, so that
// an error becomes an exception with the program's own words.
#pragma once

#include <mutex>
#include <string>

class RunLog {
public:
  // Collects the messages of the calling thread until destroyed.
  RunLog();
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  void Append(const char* text);
  // A message of the error channel: in the log, and kept apart as well.
  void AppendError(const char* text);
  // Everything collected so far.
  std::string Text() const;
  // The error channel's messages so far: why a run failed.
  std::string Errors() const;
  // What arrived since the last call (for echoing while the run goes on).
  std::string TakeNew();

private:
  mutable std::mutex lock_;
  std::string text_, errors_;
  size_t taken_ = 0;
  RunLog* previous_;
};

// Points both message channels at the run logs (messages of a thread
// without a log go to standard output). Called once, at import.
void RouteMessagesToRunLogs();
