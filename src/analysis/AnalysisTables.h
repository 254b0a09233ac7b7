// The analysis tables as CSV files for scripts, one header line each:
// maxima, basins, bond critical points, line profiles and sections.
#pragma once

#include <string>
#include <vector>

#include "analysis/ChannelAnalysis.h"
#include "analysis/DensityProfiles.h"

// The units a header gives its columns: "e/A^3", "e/A^5" and "e" for an
// X-ray density, "fm/A^3", "fm/A^5" and "fm" for a neutron density.
struct TableUnits {
  std::string density, curvature, content;
};
TableUnits TableUnitsFor(bool neutron);
// "name [unit]": a header cell that a spreadsheet shows with its unit.
std::string WithUnit(const std::string& name, const std::string& unit);

// label,x,y,z,height [D],multiplicity,nearest_atom,distance [A]
bool WriteMaximaTable(const std::string& path, const ChannelAnalysis& channel, const TableUnits& units);
// label,content [C],volume [A^3],charge [e] (charge empty where there is
// none); the basins below the threshold as one line "other".
bool WriteBasinsTable(const std::string& path, const ChannelAnalysis& channel, const TableUnits& units);
// from,to,x,y,z,density [D],laplacian [L],l1 [L],l2 [L],l3 [L]
bool WriteBondTable(const std::string& path, const ChannelAnalysis& channel, const TableUnits& units);

// One value column per channel, named in `columns` (with their units).
// x,y,z,distance [A],<columns...>
bool WriteLineTable(const std::string& path, const std::vector<ProfilePoint>& points,
                    const std::vector<std::string>& columns, const std::vector<const std::vector<double>*>& values);
// i,j,u [A],v [A],x,y,z,<columns...> with u fastest.
bool WriteSectionTable(const std::string& path, const std::vector<ProfilePoint>& points, const int counts[2],
                       const std::vector<std::string>& columns,
                       const std::vector<const std::vector<double>*>& values);
