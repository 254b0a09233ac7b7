// The analysis tables as CSV files for scripts, one header line each:
// maxima, basins, bond critical points, line profiles and sections.
#pragma once

#include <string>
#include <vector>

#include "analysis/ChannelAnalysis.h"
#include "analysis/DensityProfiles.h"

// label,x,y,z,height,multiplicity,nearest_atom,distance
bool WriteMaximaTable(const std::string& path, const ChannelAnalysis& channel);
// label,electrons,volume,charge (charge empty where there is none); the
// basins below the threshold as one line "other".
bool WriteBasinsTable(const std::string& path, const ChannelAnalysis& channel);
// from,to,x,y,z,density,laplacian,l1,l2,l3
bool WriteBondTable(const std::string& path, const ChannelAnalysis& channel);

// One value column per channel, named in `columns`.
// x,y,z,distance,<columns...>
bool WriteLineTable(const std::string& path, const std::vector<ProfilePoint>& points,
                    const std::vector<std::string>& columns, const std::vector<const std::vector<double>*>& values);
// i,j,u,v,x,y,z,<columns...> with u fastest.
bool WriteSectionTable(const std::string& path, const std::vector<ProfilePoint>& points, const int counts[2],
                       const std::vector<std::string>& columns,
                       const std::vector<const std::vector<double>*>& values);
