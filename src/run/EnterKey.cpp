#include "run/EnterKey.h"

#include <atomic>
#include <cstdio>

#include "run/Messages.h"

namespace {

std::atomic<bool> waitsEnabled{true};

}  // namespace

void AwaitEnterKey(const char* prompt) {
  PrintMessage("%s", prompt);
  // The prompt still prints when waits are off; only the read is skipped.
  if (!waitsEnabled.load()) return;
  std::fflush(stdout);
  std::getchar();
}

void SetEnterKeyWaits(bool enabled) { waitsEnabled.store(enabled); }
