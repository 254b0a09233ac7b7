// Version text and build date of this build of oska.
#pragma once

const char* OskaVersion();
const char* OskaBuildDate();
