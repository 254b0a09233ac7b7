// A run stopped from outside (SIGTERM from a batch system at its time limit,
// Ctrl-C, a closed terminal). The first SIGTERM, SIGINT or SIGHUP only
// records the request: the iteration ends after its current cycle and the
// result files are written as at a checkpoint. A second one ends the
// process at once; the files stay whole because each is replaced by a
// rename.
#pragma once

// Exit status of a run stopped by `signalNumber`, as a shell reports it.
constexpr int ExitStatusOfSignal(int signalNumber) { return 128 + signalNumber; }

// Installs the handlers of the three signals.
void InstallStopSignals();

// True once a stop has been requested; what the iteration loops test after
// each cycle.
bool StopRequested();
// The signal that asked to stop, 0 when none did.
int StopSignalNumber();
// "SIGTERM", "SIGINT", "SIGHUP" or "a signal".
const char* StopSignalName(int signalNumber);

// What the handler records for the first signal; tests call it directly.
void RequestStop(int signalNumber);
// Forgets a request (tests only: a run stops once).
void ClearStopRequest();
