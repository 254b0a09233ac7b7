/*
 * Returns version text and build date fixed by compile-time macros.
 */
#include "run/Version.h"

const char* OskaVersion() { return OSKA_VERSION; }
const char* OskaBuildDate() { return OSKA_BUILD_DATE; }
