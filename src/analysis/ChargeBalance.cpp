/*
 * Totals where a channel's content goes: charges of atom-named maxima, content of non-nuclear
 * maxima, and the below-threshold basins. Each unique maximum stores per-basin means, so its
 * charge and content are multiplied by its basin count to cover every equivalent copy in the cell.
 * UnassignedWarning formats a warning only when the options hold model atoms and the unassigned
 * share of the channel total exceeds kUnassignedWarningFraction.
 */
#include "analysis/ChargeBalance.h"

#include <cmath>
#include <cstdio>

const char* MaximumKind(const UniqueMaximum& maximum) {
  // nearestAtom is empty only when there were no model atoms to compare with.
  if (maximum.nearestAtom.empty()) return "maximum";
  // Named after an atom: its label is the atom's.
  return maximum.label == maximum.nearestAtom ? "atom" : "non-nuclear";
}

ChargeBalance BalanceCharges(const ChannelAnalysis& channel, const AnalysisOptions& options) {
  ChargeBalance balance;
  for (const ModelSite& atom : options.atoms) balance.modelElectrons += atom.electrons;
  for (const UniqueMaximum& m : channel.maxima) {
    const double basins = static_cast<double>(m.basins.size());
    if (m.hasCharge) balance.chargeSum += basins * m.charge;
    if (std::string(MaximumKind(m)) == "non-nuclear") {
      balance.nonNuclearContent += basins * m.content;
      ++balance.nonNuclearSites;
    }
  }
  balance.otherContent = channel.otherContent;
  return balance;
}

std::string UnassignedWarning(const ChannelAnalysis& channel, const AnalysisOptions& options,
                              const std::string& contentUnit) {
  if (options.atoms.empty()) return "";
  const ChargeBalance balance = BalanceCharges(channel, options);
  const double fraction = std::fabs(balance.UnassignedFraction(channel.total));
  // A zero total gives a fraction of 0, and a NaN fails this test, so both return no warning.
  if (!(fraction > kUnassignedWarningFraction)) return "";
  char text[320];
  std::snprintf(text, sizeof text,
                "basins assigned to no atom (non-nuclear maxima %.4f, other basins %.4f %s) hold %.1f %% of "
                "F(000), more than %g %%: the atoms' contents and charges leave that part out.",
                balance.nonNuclearContent, balance.otherContent, contentUnit.c_str(), 100.0 * fraction,
                100.0 * kUnassignedWarningFraction);
  return text;
}
