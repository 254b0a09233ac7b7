// Groups of overlapping reflections: reflections whose d spacings differ by
// less than deltaD. Seeds are taken in list order; a seed takes every later
// reflection not yet taken whose spacing lies within deltaD of its own
// (membership is decided against the seed alone), and the next seed is the
// first reflection left.
#pragma once

#include <cstddef>
#include <vector>

struct DSpacingGrouping {
  std::vector<size_t> isolated;             // list positions, in list order
  std::vector<std::vector<size_t>> groups;  // seed first, then partners in list order
};

// `spacings` holds d of every reflection in list order. With deltaD not
// above 0 (or NaN) no group forms. Sorting by d and walking out from each
// seed keeps the cost at n log n however few groups form.
DSpacingGrouping GroupByDSpacing(const std::vector<double>& spacings, double deltaD);
