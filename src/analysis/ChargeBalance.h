// Where a channel's content goes: into the basins of maxima named after
// model atoms (whose charges the basins table gives), of maxima far from
// every atom (non-nuclear maxima), and of maxima below the threshold
// ("other"). Only when the last two hold nothing, and the model's atoms
// hold F(000), do the charges add up to zero.
#pragma once

#include <string>

#include "analysis/ChannelAnalysis.h"

// Unassigned basins holding more than this fraction of F(000) are warned of.
constexpr double kUnassignedWarningFraction = 0.01;

// What a maximum of the table is: "atom" (named after a model atom),
// "non-nuclear" (the model has no atom within reach) or "maximum" (there is
// no model).
const char* MaximumKind(const UniqueMaximum& maximum);

struct ChargeBalance {
  double chargeSum = 0.0;          // of the charges over every basin of the cell
  double modelElectrons = 0.0;     // Z x occupancy over the model's atoms
  double nonNuclearContent = 0.0;  // over every basin of the cell
  size_t nonNuclearSites = 0;
  double otherContent = 0.0;
  double UnassignedFraction(double total) const {
    return total != 0.0 ? (nonNuclearContent + otherContent) / total : 0.0;
  }
};

ChargeBalance BalanceCharges(const ChannelAnalysis& channel, const AnalysisOptions& options);

// The warning of a channel whose unassigned basins hold more than the
// warning fraction of its content; empty when there is none.
std::string UnassignedWarning(const ChannelAnalysis& channel, const AnalysisOptions& options,
                              const std::string& contentUnit);
