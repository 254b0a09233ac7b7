/*
 * Reads a structure model, refuses it when its cell differs from the density's, and turns each
 * atom into a labelled site whose electrons are its atomic number times its occupancy, with the
 * element table loaded when first needed.
 */
#include "analysis/ModelSites.h"

#include <cstdio>

#include "chemistry/Element.h"
#include "chemistry/ElementTable.h"
#include "chemistry/StructureModel.h"

namespace {

constexpr size_t kCellTextLength = 256;

}  // namespace

bool LoadModelSites(const std::string& path, const std::string& dataDirectory, const double* densityCell,
                    std::vector<ModelSite>& sites, std::string& problem, std::string& note) {
  StructureModel model;
  if (!ReadStructureModel(path, model, problem)) return false;
  // A null densityCell skips the comparison.
  if (densityCell != nullptr && !CellsAgree(model.cell, densityCell)) {
    char text[kCellTextLength];
    std::snprintf(text, sizeof text, "its cell (%g %g %g %g %g %g) is not the density's (%g %g %g %g %g %g)",
                  model.cell[0], model.cell[1], model.cell[2], model.cell[3], model.cell[4], model.cell[5],
                  densityCell[0], densityCell[1], densityCell[2], densityCell[3], densityCell[4], densityCell[5]);
    problem = text;
    return false;
  }
  // A successful read may still leave text in problem; it moves to note so that problem is empty
  // from here on.
  note = problem;
  problem.clear();
  // Loaded only while the table is empty, so later calls reuse it.
  if (ElementTable().size() == 0 && !LoadElementTable(dataDirectory)) {
    problem = "the element table (elements.ini) could not be read";
    return false;
  }
  sites.clear();
  // An unknown element ends the load with the sites gathered so far left in place.
  for (const ModelAtom& atom : model.atoms) {
    Element element;
    if (!FindInTable(element, atom.element.c_str())) {
      problem = "the element " + atom.element + " is not in the element table";
      return false;
    }
    ModelSite site;
    site.label = atom.label;
    for (int k = 0; k < 3; ++k) site.fract[k] = atom.fract[k];
    // Fractional occupancy gives fractional electrons: Z = 8 at occupancy 0.5 gives 4.
    site.electrons = element.atomicNumber_ * atom.occupancy;
    sites.push_back(site);
  }
  return true;
}
