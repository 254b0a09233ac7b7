// File names derived from another path by replacing its extension.
#pragma once

#include <string>

// The path without the extension of its file name (the text from the last
// "." after the last "/"); the whole path when the name has none.
std::string PathStem(const std::string& path);
// The prior density file of an output path: sample.pgrid -> sample_prior.pgrid.
std::string PriorDensityPath(const std::string& pgridPath);
// The Superflip input file of a data set path: sample.hkl -> sample.input.
std::string SuperflipInputPath(const std::string& dataPath);
