#include "analysis/ModelSites.h"

#include "chemistry/Element.h"
#include "chemistry/ElementTable.h"
#include "chemistry/StructureModel.h"

bool LoadModelSites(const std::string& path, const std::string& dataDirectory, std::vector<ModelSite>& sites,
                    std::string& problem, std::string& note) {
  StructureModel model;
  if (!ReadStructureModel(path, model, problem)) return false;
  note = problem;
  problem.clear();
  if (ElementTable().size() == 0 && !LoadElementTable(dataDirectory)) {
    problem = "the element table (elements.ini) could not be read";
    return false;
  }
  sites.clear();
  for (const ModelAtom& atom : model.atoms) {
    Element element;
    if (!FindInTable(element, atom.element.c_str())) {
      problem = "the element " + atom.element + " is not in the element table";
      return false;
    }
    ModelSite site;
    site.label = atom.label;
    for (int k = 0; k < 3; ++k) site.fract[k] = atom.fract[k];
    site.electrons = element.atomicNumber_ * atom.occupancy;
    sites.push_back(site);
  }
  return true;
}
