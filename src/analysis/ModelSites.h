// The atoms of a structure model (CIF) that name the maxima of a density:
// every atom of the cell with its label and its electrons.
#pragma once

#include <string>
#include <vector>

#include "analysis/ChannelAnalysis.h"

// Reads the model with the element table of `dataDirectory` (for Z); false
// with the reason in `problem`, also when the model's cell is not
// `densityCell` (its atoms would name maxima of another structure; null:
// no density to compare with). A note
// on a usable model (no symmetry given) is left in `note`.
bool LoadModelSites(const std::string& path, const std::string& dataDirectory, const double* densityCell,
                    std::vector<ModelSite>& sites, std::string& problem, std::string& note);
