#include "run/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "run/RunProgram.h"

int FinishStandardOutput(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && std::ferror(stdout) == 0) return status;
  // A write that failed before this flush left its mark but not its reason.
  std::fprintf(stderr, "oska: the messages could not be written to standard output (%s).\n",
               flushed || error == 0 ? "a write failed" : std::strerror(error));
  return status == kExitSuccess ? kExitFailure : status;
}
