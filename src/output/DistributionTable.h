// Mean values of the fitted reflections per shell of (1/(2d))^2, for the
// report: odd rows are shells of width 0.1 starting at the smallest value,
// even rows the same shells shifted by half a width. Only the rows that hold
// a reflection are kept: the range of the data, not its size, decides the
// number of shells (a cell of a hundredth of an angstrom has millions).
#pragma once

#include <array>
#include <vector>

struct ReflectionSet;

struct DistributionTable {
  // Columns: 0 <x>, 1 <|Fobs|^2>, 2 <|dS/dF|^2> (multiplicity-weighted);
  // 3 <residual^2>, 4 <weight^2> (per reflection); 5 sum of multiplicities;
  // 6 number of reflections; 7 <1/sigma>.
  std::vector<std::array<double, 8>> rows;
  // The shell of each row: 2 * floor((x - xmin) / 0.1) + 1 for the shells,
  // 2 * floor((x - xmin + 0.05) / 0.1) for the shifted ones; increasing.
  std::vector<long> shells;
};

// Over the isolated reflections and the group members. Without any of them
// the table has no rows.
DistributionTable ComputeDistributionTable(const ReflectionSet& reflections, bool intensityData, bool centric);
