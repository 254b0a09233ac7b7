// gemmi's text formatting is used through std::snprintf, so the build does
// not need the stb library that Debian's gemmi package leaves out.
#define USE_STD_SNPRINTF 1
#include "chemistry/StructureModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <gemmi/cif.hpp>
#include <gemmi/smcif.hpp>
#include <gemmi/symmetry.hpp>

#include "chemistry/SiteOverlap.h"
#include "run/PathOperations.h"

namespace {

// Two symmetry copies of a site closer than this (angstrom) are one atom.
constexpr double kSameSiteDistance = 0.02;
// Space-group numbers run from 1 to 230; a value outside that range fails the test in
// GroupByNumber, and the next tag is tried.
constexpr double kLastSpaceGroup = 230.0;
// Larger displacements (A^2) are not physical; they would also make the
// density reach over thousands of cells.
constexpr double kLargestDisplacement = 1.0;

// Blocks are searched in file order; the first with an _atom_site_fract_x column is used and later
// blocks are ignored.
const gemmi::cif::Block* BlockWithSites(const gemmi::cif::Document& document) {
  for (const gemmi::cif::Block& block : document.blocks)
    if (const_cast<gemmi::cif::Block&>(block).find_values("_atom_site_fract_x")) return &block;
  return nullptr;
}

// gemmi reads the numbers of an operator into long integers without a
// check: a longer number than any fraction of an operator needs is refused
// before it can overflow.
constexpr size_t kLongestOperatorNumber = 6;

gemmi::Op ParseOperator(const std::string& text) {
  size_t digits = 0;
  // digits is the length of the current run of consecutive digits and drops to 0 at any other
  // character. "-y+1/3" never passes 1, while "x+1234567" reaches 7 and throws.
  for (char c : text) {
    digits = std::isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
    if (digits > kLongestOperatorNumber)
      throw std::invalid_argument("the symmetry operator " + text + " holds a number of more than " +
                                  std::to_string(kLongestOperatorNumber) + " digits");
  }
  // Any exception thrown here or by parse_triplet reaches the catch in ReadStructureModel, which
  // puts its message in `problem`.
  return gemmi::parse_triplet(text);
}

std::vector<gemmi::Op> SymopLoop(const gemmi::cif::Block& constBlock) {
  gemmi::cif::Block& block = const_cast<gemmi::cif::Block&>(constBlock);
  std::vector<gemmi::Op> ops;
  // The tags are tried in this order, and the first that yields at least one operator is used. An
  // empty result sends ModelOperators on to the space-group symbol and number.
  for (const char* tag : {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz"}) {
    gemmi::cif::Column column = block.find_values(tag);
    if (!column) continue;
    for (const std::string& item : column) ops.push_back(ParseOperator(gemmi::cif::as_string(item)));
    if (!ops.empty()) return ops;
  }
  return ops;
}

// True when every product of two of the operators, translations modulo the
// lattice, is in the list; otherwise `offending` names one that is not. A
// mistyped operator would place atoms where the crystal has none.
bool FormGroup(const std::vector<gemmi::Op>& ops, std::string& offending) {
  std::vector<gemmi::Op> wrapped;
  wrapped.reserve(ops.size());
  // Operators are compared after wrap(), so lists that write the same operator with translations
  // differing by whole cells still match.
  for (const gemmi::Op& op : ops) wrapped.push_back(gemmi::Op(op).wrap());
  for (const gemmi::Op& a : wrapped)
    for (const gemmi::Op& b : wrapped) {
      // Every ordered pair is tested, each operator with itself too. A lone "-x,-y,-z" fails
      // because its square, the identity, is not in the list. Only the first missing product is
      // reported.
      const gemmi::Op product = a * b;
      if (std::find(wrapped.begin(), wrapped.end(), product) != wrapped.end()) continue;
      offending = a.triplet() + " times " + b.triplet() + " gives " + product.triplet() + ", which the list lacks";
      return false;
    }
  return true;
}

const gemmi::SpaceGroup* GroupByNumber(const gemmi::cif::Block& constBlock) {
  gemmi::cif::Block& block = const_cast<gemmi::cif::Block&>(constBlock);
  for (const char* tag : {"_space_group_IT_number", "_symmetry_Int_Tables_number"})
    if (const std::string* value = block.find_value(tag)) {
      // A fractional value such as 14.7 passes the range test and is truncated to 14.
      const double number = gemmi::cif::as_number(*value);
      if (number >= 1.0 && number <= kLastSpaceGroup)
        return gemmi::find_spacegroup_by_number(static_cast<int>(number));
    }
  return nullptr;
}

// The operators of the model; false with the reason in `problem` when the
// file's operator loop is no group.
bool ModelOperators(const gemmi::cif::Block& block, const gemmi::SmallStructure& st, StructureModel& model,
                    std::vector<gemmi::Op>& ops, std::string& note, std::string& problem) {
  ops = SymopLoop(block);
  // A symop loop takes precedence over any symbol or number in the file, and only the loop is
  // checked for closure.
  if (!ops.empty()) {
    model.symmetrySource = "symmetry operators of the file";
    std::string offending;
    if (FormGroup(ops, offending)) return true;
    problem = "the " + std::to_string(ops.size()) + " symmetry operators of the file are not a group: " + offending;
    return false;
  }
  // The symbol is looked up only when present; if it is unknown, the lookup yields null and the
  // number is tried next.
  const gemmi::SpaceGroup* group = st.spacegroup_hm.empty() ? nullptr : st.find_spacegroup();
  if (group != nullptr) {
    model.symmetrySource = std::string("space group ") + group->xhm();
  } else if ((group = GroupByNumber(block)) != nullptr) {
    model.symmetrySource = std::string("space group number ") + std::to_string(group->number);
  }
  // With no loop, symbol or number, the identity alone is used. This is a note and not a failure,
  // and BuildModel hands it back in `problem` with true.
  if (group == nullptr) {
    note = "The model names no symmetry; it is taken as P 1.";
    model.symmetrySource = "P 1 (no symmetry given)";
    ops = {gemmi::Op::identity()};
    return true;
  }
  const gemmi::GroupOps groupOps = group->operations();
  // ops is empty here, because the loop gave nothing, so it ends up holding exactly the group's
  // operations.
  for (const gemmi::Op& op : groupOps) ops.push_back(op);
  return true;
}

bool Finite(const gemmi::Fractional& f) { return std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z); }

// U* of an anisotropic site; false when the tensor is not positive definite.
bool FractionalU(const gemmi::SmallStructure::Site& site, const gemmi::UnitCell& cell, double (&uStar)[6]) {
  const gemmi::SMat33<double>& u = site.aniso;
  const double n[3] = {cell.ar, cell.br, cell.cr};
  // Each U_ij is scaled by the reciprocal lengths of its two axes, e.g. U12 by a* b*. uStar is
  // written before the checks, so it is filled even on false.
  const double values[6] = {u.u11 * n[0] * n[0], u.u22 * n[1] * n[1], u.u33 * n[2] * n[2],
                            u.u12 * n[0] * n[1], u.u13 * n[0] * n[2], u.u23 * n[1] * n[2]};
  for (int k = 0; k < 6; ++k) uStar[k] = values[k];
  for (double v : values)
    if (!std::isfinite(v)) return false;
  // Sylvester's test on U itself: U11, U11 U22 - U12^2 and det U must all be positive. Scaling by
  // the positive diagonal N keeps these signs. For example, U11 = U22 = 0.01 with U12 = 0.02 gives
  // a negative minor and is refused.
  const double minor2 = u.u11 * u.u22 - u.u12 * u.u12;
  return u.u11 > 0.0 && minor2 > 0.0 && u.determinant() > 0.0;
}

bool CheckSite(const gemmi::SmallStructure::Site& site, std::string& problem) {
  const std::string name = "site " + site.label + ": ";
  // The checks run in order and only the first failure is kept. Only diagonal aniso terms are
  // bounded, and occupancies above 1 pass.
  if (site.element == gemmi::El::X)
    problem = name + "unknown element \"" + site.type_symbol + "\"";
  else if (!Finite(site.fract))
    problem = name + "coordinates missing";
  else if (!std::isfinite(site.occ) || site.occ < 0.0)
    problem = name + "occupancy not usable";
  else if (!std::isfinite(site.u_iso) || site.u_iso < 0.0)
    problem = name + "negative or unreadable Uiso";
  else if (site.u_iso > kLargestDisplacement || site.aniso.u11 > kLargestDisplacement ||
           site.aniso.u22 > kLargestDisplacement || site.aniso.u33 > kLargestDisplacement)
    problem = name + "displacements above 1 A^2";
  // The result relies on `problem` being empty at the call; ReadStructureModel clears it, and
  // earlier steps set it only when they fail.
  return problem.empty();
}

// The displacement and occupancy of each row of the atom-site loop as
// written: the CIF reader turns "abc", "nan", "?" and "." into 0 and 1.
struct RawSiteValues {
  bool hasDisplacement = false;
  std::string displacement;
  bool hasOccupancy = false;
  std::string occupancy;
};

std::vector<RawSiteValues> RawValuesOf(const gemmi::cif::Block& constBlock) {
  gemmi::cif::Block& block = const_cast<gemmi::cif::Block&>(constBlock);
  // The enum follows the order of the tag list below; "?" marks a column that may be absent.
  enum { kLabel, kUiso, kBiso, kOccupancy };
  gemmi::cif::Table table =
      block.find("_atom_site_", {"label", "?U_iso_or_equiv", "?B_iso_or_equiv", "?occupancy"});
  std::vector<RawSiteValues> values;
  for (auto row : table) {
    RawSiteValues raw;
    // A U column is preferred to a B column. The B text is kept as written and is only tested for
    // being a number.
    const int displacement = row.has(kUiso) ? kUiso : row.has(kBiso) ? kBiso : -1;
    if (displacement >= 0) {
      raw.hasDisplacement = true;
      raw.displacement = row[displacement];
    }
    if (row.has(kOccupancy)) {
      raw.hasOccupancy = true;
      raw.occupancy = row[kOccupancy];
    }
    values.push_back(raw);
  }
  return values;
}

// as_number gives the NAN default for text it cannot read, so "?", "." and words are not numbers.
bool IsNumber(const std::string& text) { return std::isfinite(gemmi::cif::as_number(text, NAN)); }

// An unreadable Uiso counts as a negative one (the model is not used); an
// occupancy of "?" or "." is taken as 1 and said so.
bool CheckRawValues(const gemmi::SmallStructure::Site& site, const RawSiteValues& raw, std::string& problem,
                    std::string& note) {
  const std::string name = "site " + site.label + ": ";
  // An unreadable isotropic value is refused only when the site has no anisotropic tensor to carry
  // its displacement; "?" with aniso values present passes.
  if (raw.hasDisplacement && !IsNumber(raw.displacement) && site.aniso.all_zero()) {
    problem = name + "negative or unreadable Uiso (\"" + raw.displacement + "\")";
    return false;
  }
  if (!raw.hasOccupancy || IsNumber(raw.occupancy)) return true;
  // "?" and "." are CIF nulls. Each adds one line to `note`, and lines are joined by newlines.
  if (gemmi::cif::is_null(raw.occupancy)) {
    note += (note.empty() ? "" : "\n") + name + "occupancy \"" + raw.occupancy + "\" taken as 1.";
    return true;
  }
  // Any other text, such as "abc", makes the model unusable.
  problem = name + "occupancy not usable (\"" + raw.occupancy + "\")";
  return false;
}

ModelAtom AtomOf(const gemmi::SmallStructure::Site& site) {
  ModelAtom atom;
  atom.label = site.label;
  // The position and anisotropic data are filled in by BuildModel.
  atom.element = site.element.name();
  atom.occupancy = site.occ;
  atom.uIso = site.u_iso;
  return atom;
}

// The symmetry copy of `atom` by `op`: position into [0, 1), U* rotated.
ModelAtom Image(const ModelAtom& atom, const gemmi::Op& op) {
  ModelAtom image = atom;
  const auto xyz = op.apply_to_xyz({{atom.fract[0], atom.fract[1], atom.fract[2]}});
  for (int k = 0; k < 3; ++k)
    image.fract[k] = xyz[static_cast<size_t>(k)] - std::floor(xyz[static_cast<size_t>(k)]);
  if (atom.anisotropic) {
    gemmi::Mat33 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        r[i][j] = static_cast<double>(op.rot[static_cast<size_t>(i)][static_cast<size_t>(j)]) / gemmi::Op::DEN;
    const gemmi::SMat33<double> u{atom.uStar[0], atom.uStar[1], atom.uStar[2],
                                  atom.uStar[3], atom.uStar[4], atom.uStar[5]};
    // R U* R^T on the fractional axes, where the operator acts. The 11, 22, 33, 12, 13, 23 order
    // of uStar matches both the SMat33 constructor and elements_pdb.
    const auto e = u.transformed_by(r).elements_pdb();
    for (int k = 0; k < 6; ++k) image.uStar[k] = e[static_cast<size_t>(k)];
  }
  return image;
}

void AddCopies(const ModelAtom& atom, const std::vector<gemmi::Op>& ops, const gemmi::UnitCell& cell,
               std::vector<ModelAtom>& atoms) {
  const size_t first = atoms.size();
  for (const gemmi::Op& op : ops) {
    const ModelAtom image = Image(atom, op);
    const gemmi::Fractional here(image.fract[0], image.fract[1], image.fract[2]);
    bool known = false;
    // Only copies of this same site, from `first` on, are compared. Two different sites on one
    // spot are both kept, and AtomsApart then refuses them.
    for (size_t k = first; k < atoms.size() && !known; ++k) {
      const gemmi::Fractional other(atoms[k].fract[0], atoms[k].fract[1], atoms[k].fract[2]);
      known = cell.distance_sq(here, other) < kSameSiteDistance * kSameSiteDistance;
    }
    // The first operator's image is always added. Later images within 0.02 A of a kept copy are
    // dropped, as happens on a special position.
    if (!known) atoms.push_back(image);
  }
}

bool BuildModel(const gemmi::cif::Block& block, StructureModel& model, std::string& problem) {
  const gemmi::SmallStructure st = gemmi::make_small_structure_from_block(block);
  // The !(x > 0) forms also reject NaN.
  if (!st.cell.is_crystal() || !(st.cell.a > 0 && st.cell.b > 0 && st.cell.c > 0) || !(st.cell.volume > 0)) {
    problem = "the file gives no usable cell";
    return false;
  }
  // No crystal has lattice planes closer than this: a flatter cell is a
  // mistyped angle, and its atoms would have lattice images without number
  // within an atom's reach.
  constexpr double kShortestPlaneSpacing = 1.0;  // angstrom
  // ar is 1/d of the (100) planes, so ar <= 1 keeps planes at least 1 A apart. An orthogonal cell
  // with a = 0.8 gives ar = 1.25 and is refused. The bound also keeps the lattice translations
  // tried by ShortestDistance few.
  if (!(st.cell.ar * kShortestPlaneSpacing <= 1.0 && st.cell.br * kShortestPlaneSpacing <= 1.0 &&
        st.cell.cr * kShortestPlaneSpacing <= 1.0)) {
    problem = "the cell is too small or too flat (lattice planes closer than 1 A)";
    return false;
  }
  const double cell[6] = {st.cell.a, st.cell.b, st.cell.c, st.cell.alpha, st.cell.beta, st.cell.gamma};
  for (int k = 0; k < 6; ++k) model.cell[k] = cell[k];
  std::string note;
  std::vector<gemmi::Op> ops;
  if (!ModelOperators(block, st, model, ops, note, problem)) return false;
  // The count is taken before duplicate copies are merged.
  model.operatorCount = static_cast<int>(ops.size());
  model.listedSites = static_cast<int>(st.sites.size());
  if (st.sites.empty()) {
    problem = "the file lists no atom sites";
    return false;
  }
  const std::vector<RawSiteValues> raw = RawValuesOf(block);
  for (size_t i = 0; i < st.sites.size(); ++i) {
    const gemmi::SmallStructure::Site& site = st.sites[i];
    if (!CheckSite(site, problem)) return false;
    // Rows of the raw loop are matched to sites by position in the list.
    if (i < raw.size() && !CheckRawValues(site, raw[i], problem, note)) return false;
    ModelAtom atom = AtomOf(site);
    for (int k = 0; k < 3; ++k) atom.fract[k] = site.fract.at(k);
    if (!site.aniso.all_zero()) {
      atom.anisotropic = true;
      // FractionalU takes the gemmi cell, whose ar, br and cr are the reciprocal lengths it scales
      // by.
      if (!FractionalU(site, st.cell, atom.uStar)) {
        problem = "site " + site.label + ": anisotropic displacements not positive definite";
        return false;
      }
    }
    AddCopies(atom, ops, st.cell, model.atoms);
  }
  // Checks every pair of atoms across all sites at once, so this step must come after the last
  // AddCopies.
  if (!AtomsApart(model, problem)) return false;
  // On success `problem` carries the notes, possibly empty, so a true return with non-empty text
  // holds warnings.
  problem = note;
  return true;
}

}  // namespace

bool ReadStructureModel(const std::string& path, StructureModel& model, std::string& problem) {
  problem.clear();
  // The model is reset first, but a failure after the cell or the atoms were filled leaves that
  // partial model in place.
  model = StructureModel();
  if (!IsRegularFile(path)) {
    problem = "the file cannot be opened";
    return false;
  }
  try {
    const gemmi::cif::Document document = gemmi::cif::read_file(path);
    const gemmi::cif::Block* block = BlockWithSites(document);
    if (block == nullptr) {
      problem = "no data block with atom sites (_atom_site_fract_x)";
      return false;
    }
    return BuildModel(*block, model, problem);
  } catch (const std::exception& error) {
    problem = error.what();
    return false;
  }
}

bool CellsAgree(const double modelCell[6], const double cell[6]) {
  constexpr double kLengthTolerance = 0.01;  // relative
  constexpr double kAngleTolerance = 1.0;    // degrees
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(modelCell[k] - cell[k]) <= kLengthTolerance * cell[k])) return false;
  for (int k = 3; k < 6; ++k)
    if (!(std::fabs(modelCell[k] - cell[k]) <= kAngleTolerance)) return false;
  return true;
}
