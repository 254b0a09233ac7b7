// The map files of the map_format keyword, written with the result files:
// NAME.ccp4 / NAME.mrc per channel (NAME_minus.* for the negative channel)
// and NAME.xsf with one data grid per channel.
#pragma once

#include <string>

class MEMData;
class MEMEngineState;

// The map path of a channel: the .pgrid path with its extension replaced by
// `suffix` + `extension` (sample.pgrid, "_minus", ".ccp4" -> sample_minus.ccp4).
std::string MapPath(const std::string& pgridPath, const char* suffix, const char* extension);

// How many map files `formats` (MapFormat bits) asks for with this many
// density channels.
int MapFileCount(int formats, int channels);

// Writes the files mapFormats_ asks for; returns how many could not be
// written (each failure reported as "Failed to write PATH").
int WriteMapFiles(const MEMData& data, const MEMEngineState& engine);
