// The messages on standard output are part of a run's result: when they
// could not all be written (a full device, a closed pipe) the run has
// failed, and standard error says so.
#pragma once

// Flushes standard output; returns `status` when every message reached it,
// otherwise 1 after a line on standard error (a stop status 128 + N stays).
int FinishStandardOutput(int status);
