// Start-up loading of the magnetic space groups from "mspgr.dat".
#pragma once

#include <string>

#include "core/SpaceGroupTable.h"

// Appends one entry per magnetic group to the list of its family number in
// `table` (after the standard settings, flag kMagneticGroupFlag), from
// `directory` + "mspgr.dat". Records that cannot be read are skipped and
// counted in one message. Returns false, saying once that magnetic groups are
// not available, when the file cannot be opened or yields no group; the
// standard entries are never touched.
bool LoadMagneticGroupTable(SpaceGroupTable& table, const std::string& directory);
