// One-dimensional root search for the Lagrange multiplier of a restarted
// run: bracketing by a constant factor, parabolic interpolation through
// three points and golden-section steps when no sign change is bracketed.
#pragma once

// The function whose root is sought; `instance` is passed through.
using LambdaFunction = double (*)(void* instance, double lambda);

// Searches from `lambda` for a root of f within `tolerance` (on |f|, or on
// the relative width of the bracket). `factor` (> 1) spaces the bracketing
// points. Returns the best point found and leaves it in `lambda` on every
// exit. A root search that needs more than a fixed budget of evaluations
// stops with a message and returns its best point so far.
double SolveForLambda(LambdaFunction f, void* instance, double& lambda, double tolerance = 1e-4,
                      double factor = 4.0);
