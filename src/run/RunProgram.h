// The run sequence of one analysis, from start-up to the time report.
#pragma once

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

// Runs the program for the command line; returns the exit status: 0 after a
// completed analysis, 1 after any failure (reported, then Enter awaited),
// 128 + N after a run stopped by signal N (its result files written).
int RunProgram(int argc, char** argv);

// Prints "Press Enter key to exit.", reads one character from standard input
// (returns at once when it is closed or empty) and gives kExitFailure.
int FailureEnd();
