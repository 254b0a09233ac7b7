// The two process-wide message channels: general messages and error
// messages, both printf-style. Every message of the program goes through
// them; at start-up both are bound to standard output. Failures go through
// the error channel and also to standard error when standard output is not
// a terminal and standard error is another file (not the same log or pipe).
#pragma once

#include <cstdarg>

using MessageHook = int (*)(const char* format, va_list arguments);

// Binds both channels to formatted printing on standard output and decides
// whether failures also go to standard error.
void BindMessageChannels();
// True when standard output is not a terminal and standard error is open
// and another file than standard output (closed output included).
bool StandardErrorIsSeparate();
// Replaces the hooks (tests capture messages this way); null restores stdout.
void SetMessageHooks(MessageHook general, MessageHook error);

int PrintMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Redraws the one status line of a terminal in place (no line end); the
// next message of either channel starts on a new line.
void PrintStatusLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends a status line that is shown, so that what follows starts on its own line.
void EndStatusLine();
int PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A failure that ends the run or loses a result: the error channel, and
// standard error as well when that is separate (StandardErrorIsSeparate).
int PrintFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
