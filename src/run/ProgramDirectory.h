// The directory of the running executable, from which the program reads its
// data tables, and the start-up steps that find it.
#pragma once

#include <string>

// The absolute directory of the executable with a trailing "/"; empty before
// LocateProgramDirectory ran.
const std::string& ProgramDirectory();

// Makes the runtime read and write "." as the decimal point, whatever the
// numeric locale of the environment says.
void CheckDecimalPoint();

// Binds the message channels, runs CheckDecimalPoint and sets
// ProgramDirectory from the invocation name (searched along PATH when it is
// not an existing file). Always returns true.
bool LocateProgramDirectory(const char* invocationName);
