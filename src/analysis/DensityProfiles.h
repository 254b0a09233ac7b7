// Where the interpolated density is sampled for plots: the points of a
// line profile and of a rectangular section through a plane.
#pragma once

#include <string>
#include <vector>

#include "analysis/CellGeometry.h"
#include "settings/AnalysisSettings.h"

struct ProfilePoint {
  double fract[3];
  double u;  // angstrom: the distance along a line, the first axis of a section
  double v;  // angstrom: the second axis of a section (0 on a line)
};

// `line.points` points evenly from `from` to `to` (fractional, as given).
std::vector<ProfilePoint> LinePoints(const CellGeometry& geometry, const AnalysisLine& line);

// A rectangle in the plane of the three points: u along origin -> along,
// v perpendicular to it within the plane, towards `across`; wide enough to
// hold all three points, with square pixels and `section.points` along its
// longer side. Points run with u fastest. False (with the reason) when the
// three points do not span a plane.
bool SectionPoints(const CellGeometry& geometry, const AnalysisSection& section, std::vector<ProfilePoint>& points,
                   int counts[2], std::string& problem);
