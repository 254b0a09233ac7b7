// Entry point of oska; the run sequence lives in RunProgram.
#include "run/RunProgram.h"
#include "run/StandardOutput.h"

// Present in every OpenBLAS build, absent from other BLAS libraries.
extern "C" void openblas_set_num_threads(int threads) __attribute__((weak));

int main(int argc, char** argv) {
  // The program's BLAS work is on small matrices and needs no threads of
  // the library's own. The serial OpenBLAS it is built with has none; should
  // it have been built with another, this keeps that library's pool idle.
  if (openblas_set_num_threads != nullptr) openblas_set_num_threads(1);
  return FinishStandardOutput(RunProgram(argc, argv));
}
