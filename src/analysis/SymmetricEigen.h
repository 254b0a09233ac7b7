// Eigenvalues and eigenvectors of a symmetric 3 x 3 matrix (cyclic Jacobi
// rotations): the curvatures and principal axes of a Hessian.
#pragma once

// values ascending; vectors[k] is the unit eigenvector of values[k].
void SymmetricEigen(const double matrix[3][3], double values[3], double vectors[3][3]);
