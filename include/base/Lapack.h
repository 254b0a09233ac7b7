// LAPACK entry points of OpenBLAS (Fortran calling convention). The
// declarations match OpenBLAS's own f77blas.h so both may be included.
#pragma once

extern "C" {
int dgetrf_(int* m, int* n, double* a, int* lda, int* ipiv, int* info);
int dgetri_(int* n, double* a, int* lda, int* ipiv, double* work, int* lwork, int* info);
int dgetrs_(char* trans, int* n, int* nrhs, double* a, int* lda, int* ipiv, double* b, int* ldb, int* info);
}
