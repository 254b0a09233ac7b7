/*
 * Evaluates a species' X-ray form factor from its coefficients and fills a species from the
 * element table by symbol. The input symbol's case is normalised before it is compared exactly
 * with each entry.
 */
#include "chemistry/Element.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "chemistry/ElementTable.h"

double Element::FormFactor(double sSquared) const {
  double f = coefficients_[kCoefficientC];
  // For example, with a_0 = 2, b_0 = 10, every other a_k zero and s^2 = 0.1, f = c + 2 exp(-1),
  // about c + 0.736.
  for (int k = 0; k < 5; ++k) f += coefficients_[2 * k] * std::exp(-coefficients_[2 * k + 1] * sSquared);
  return f;
}

namespace {

void TakeTableEntry(Element& species, const ElementData& entry) {
  species.tableValue_ = entry.tableValues_[0];
  // Both colour rows get the same four bytes from the entry.
  for (auto& colour : species.colour_) std::memcpy(colour, entry.colour_, sizeof(colour));
}

}  // namespace

bool FindInTable(Element& species, const char* symbolText, const TypedVector<ElementData>& table) {
  // A blank can never be part of a table symbol, so the symbol ends there.
  char symbol[3] = {'\0', '\0', '\0'};
  for (int i = 0; i < 2 && symbolText != nullptr; ++i) {
    unsigned char c = static_cast<unsigned char>(symbolText[i]);
    if (c == '\0' || std::isspace(c)) break;
    // For example, "fE2" becomes "Fe", while " O" gives an empty symbol because the leading blank
    // ends it.
    symbol[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  std::memcpy(species.symbol_, symbol, sizeof(symbol));

  species.atomicNumber_ = 0;
  species.tableValue_ = 0.0f;
  std::memset(species.colour_, 0, sizeof(species.colour_));
  if (table.size() == 0) return false;
  // Defaults come from the last entry, so an unmatched symbol still gets a table value and colour
  // while its atomic number stays 0.
  TakeTableEntry(species, *table[table.size() - 1]);

  for (const ElementData* entry : table) {
    if (std::strcmp(entry->symbol_, symbol) == 0) {
      species.atomicNumber_ = entry->atomicNumber_;
      TakeTableEntry(species, *entry);
      return true;
    }
  }
  return false;
}

bool FindInTable(Element& species, const char* symbolText) {
  return FindInTable(species, symbolText, ElementTable());
}
