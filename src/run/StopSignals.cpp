#include "run/StopSignals.h"

#include <unistd.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t requestedSignal = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe steps: a flag on the first signal, _exit on the
// second.
extern "C" void OnStopSignal(int signalNumber) {
  if (requestedSignal != 0) _exit(ExitStatusOfSignal(signalNumber));
  requestedSignal = signalNumber;
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes resume: the files are written whole.
  action.sa_flags = SA_RESTART;
  for (int signalNumber : kStopSignals) {
    struct sigaction previous = {};
    // A signal ignored by the parent (nohup) stays ignored.
    if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
}

bool StopRequested() { return requestedSignal != 0; }

int StopSignalNumber() { return static_cast<int>(requestedSignal); }

const char* StopSignalName(int signalNumber) {
  switch (signalNumber) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void RequestStop(int signalNumber) { requestedSignal = signalNumber; }

void ClearStopRequest() { requestedSignal = 0; }
