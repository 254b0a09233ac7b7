// The last section of the report: every reflection with its observed and
// final calculated values, in the blocks isolated, groups, unobserved and
// forbidden, laid out for structure factors (MEM(F)) or intensities (MEM(I)).
#pragma once

#include <cstdio>

struct ReflectionSet;

// What the report prints where a value is missing or has no meaning (an
// unobserved reflection's sigma, the logarithm of 0).
constexpr const char* kMissingValue = "-";

// meanWeight: the mean of weight x (1/sigma)^2 over the fitted observations;
// MEM(I) lists an unobserved reflection without an observed value only when
// its calculated intensity exceeds 1/sqrt(meanWeight).
void WriteStructureFactorList(std::FILE* out, const ReflectionSet& reflections, bool intensityData,
                              double meanWeight);
