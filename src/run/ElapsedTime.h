// Wall-clock timing of the two phases of a run and the time report.
#pragma once

#include <cstdint>

// Wall-clock time in seconds (the OpenMP timer).
double WallClockSeconds();

// The timing callback handed to the engine: adds the milliseconds since
// `mark` to `counter` (truncated toward zero), then sets `mark` to a fresh
// clock reading so that the time spent here is not counted.
void AddElapsed(double& mark, std::int64_t& counter);
using ElapsedCallback = void (*)(double& mark, std::int64_t& counter);

// Prints the elapsed times of the preparation and the analysis (milliseconds)
// on the general message channel.
void PrintTimeReport(std::int64_t preparationMs, std::int64_t analysisMs);
