// The "Press Enter key" waits of the console program. A host without a
// console (the Python module) switches them off, so that no code path ever
// reads standard input there.
#pragma once

// Prints `prompt` and, unless waits are off, reads one character from
// standard input.
void AwaitEnterKey(const char* prompt);
// Waits are on by default; the Python module turns them off at import.
void SetEnterKeyWaits(bool enabled);
