// Entry point of oska; the run sequence lives in RunProgram.
#include <unistd.h>

#include <cstdlib>

#include "run/RunProgram.h"

int main(int argc, char** argv) {
  // OpenBLAS starts one thread per core when it is loaded, and they spin
  // before they sleep; the program's BLAS work is on 4 x 4 matrices and
  // needs none of them (on 8 cores they made a short run slower on 8 threads
  // than on 1). The library reads its thread count only when loaded, so the
  // program starts itself once more with the count set, unless the user set
  // it. Should that fail, the run goes on as it is.
  if (std::getenv("OPENBLAS_NUM_THREADS") == nullptr && setenv("OPENBLAS_NUM_THREADS", "1", 1) == 0)
    execv("/proc/self/exe", argv);
  return RunProgram(argc, argv);
}
