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
  std::fprintf(stderr, "oska: the messages could not be written to standard output (%s).\n",
               std::strerror(error != 0 ? error : EIO));
  return status == kExitSuccess ? kExitFailure : status;
}
