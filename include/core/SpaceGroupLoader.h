// Start-up loading of the space-group database from "spgro.dat",
// "spgra.dat" and "wyckoff.dat", then the magnetic groups from "mspgr.dat".
#pragma once

#include <string>

#include "core/SpaceGroupTable.h"

// Loads the three files from `directory` (a path that ends in "/", or empty
// for the working directory) into `table`, which is emptied first. Returns
// false, after a message, when a file is missing or broken; what was loaded
// until then stays in the table. The magnetic groups are read only when the
// three standard files were; their result is the loader's.
bool LoadSpaceGroupTables(SpaceGroupTable& table, const std::string& directory);
// The same into the process-wide table.
bool LoadSpaceGroupTables(const std::string& directory);
// Start-up form: from the directory of the executable (ProgramDirectory).
bool LoadSpaceGroupTables();
