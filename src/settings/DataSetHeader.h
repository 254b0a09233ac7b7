// What a condition file says about the crystal and its content: the title,
// the cell parameters, the space group and the chemical species. The data set
// takes these over when it is built: the cell parameters and the group go to
// its unit cell (SetGroup, BuildOperators), the species are looked up in the
// element table.
#pragma once

#include <array>
#include <string>
#include <vector>

constexpr std::size_t kMaxTitleLength = 79;

struct DataSetHeader {
  std::string title_ = "MEM data calculated by OSKA.";
  std::array<float, 6> cell_{{1.0f, 1.0f, 1.0f, 90.0f, 90.0f, 90.0f}};  // a, b, c, alpha, beta, gamma
  int spaceGroupNumber_ = 1;
  int spaceGroupSetting_ = 1;
  std::vector<std::string> speciesSymbols_;  // in input order
  std::vector<double> speciesCounts_;        // atoms per unit cell, parallel to the symbols
};
