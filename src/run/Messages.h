// The two process-wide message channels: general messages and error
// messages, both printf-style. Every message of the program goes through
// them; at start-up both are bound to standard output.
#pragma once

#include <cstdarg>

using MessageHook = int (*)(const char* format, va_list arguments);

// Binds both channels to formatted printing on standard output.
void BindMessageChannels();
// Replaces the hooks (tests capture messages this way); null restores stdout.
void SetMessageHooks(MessageHook general, MessageHook error);

int PrintMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
int PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
