/*
 * Turns C++ results into Python objects. OutcomeToPython and DensityFileToPython build the
 * top-level dicts from helpers that each map one struct to a dict, tuple or list. Cell grids
 * become double arrays of shape (N3, N2, N1) through CellArray, the reflection table becomes one
 * numpy column per field, and all text goes through TextToPython. Every function creates Python
 * objects, so each runs with the GIL held.
 */
#include "PythonData.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <gemmi/symmetry.hpp>

#include "output/GemmiSymmetry.h"

#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>

namespace py = pybind11;

py::str TextToPython(const std::string& text) {
  // The "replace" handler turns every invalid UTF-8 byte into U+FFFD instead of raising. A null
  // result comes only from some other failure and surfaces as the pending Python error.
  PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (decoded == nullptr) throw py::error_already_set();
  // reinterpret_steal adopts the new reference without adding a second one.
  return py::reinterpret_steal<py::str>(decoded);
}

namespace {

// Blocks of the reflection table, in list order.
constexpr int kBlockForbidden = 0, kBlockIsolated = 1, kBlockGrouped = 2, kBlockUnobserved = 3;

// A cell grid, x fastest, as a numpy array of shape (N3, N2, N1).
template <typename T>
py::array_t<double> CellArray(const std::vector<T>& values, const int n[3]) {
  // The shape lists z first, so in C order the last index, x, runs fastest, matching the vector. A
  // grid of 4 x 3 x 2 gives shape (2, 3, 4), with value i = x + 4 * (y + 3 * z).
  py::array_t<double> array({n[2], n[1], n[0]});
  double* out = array.mutable_data();
  for (size_t i = 0; i < values.size(); ++i) out[i] = static_cast<double>(values[i]);
  return array;
}

template <typename T>
py::array_t<T> Column(const std::vector<T>& values) {
  // The size-and-pointer constructor copies the values into a new numpy array, so the column does
  // not refer back to the vector.
  return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

// Relies on the blocks being contiguous in the order forbidden, isolated, grouped, unobserved.
// With FirstIsolated 5, FirstGrouped 20 and FittedCount 30, j = 3 gives 0, j = 12 gives 1, j = 25
// gives 2 and j = 40 gives 3.
int BlockOf(const ReflectionSet& r, int j) {
  if (j < r.FirstIsolated()) return kBlockForbidden;
  if (j < r.FirstGrouped()) return kBlockIsolated;
  if (j < r.FittedCount()) return kBlockGrouped;
  return kBlockUnobserved;
}

py::dict ReflectionTable(const ReflectionSet& r) {
  const int count = r.AllCount();
  std::vector<int> h(count), k(count), l(count), block(count);
  std::vector<double> sigma(count);
  for (int j = 0; j < count; ++j) {
    const int* own = r.OwnIndices(j);
    h[j] = own[0];
    k[j] = own[1];
    l[j] = own[2];
    block[j] = BlockOf(r, j);
    // invSigma may be shorter than the table, and a missing or non-positive entry gives sigma NaN.
    // For example, q = 0.5 gives sigma 2.
    const double q = j < static_cast<int>(r.invSigma.size()) ? r.invSigma[j] : 0.0;
    sigma[j] = q > 0.0 ? 1.0 / q : std::numeric_limits<double>::quiet_NaN();
  }
  // Cuts each column to at most count entries. A shorter vector keeps its own length, so the
  // columns need not all be equally long.
  auto first = [count](const std::vector<double>& v) {
    return std::vector<double>(v.begin(),
                               v.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(v.size()), count));
  };
  py::dict table;
  table["h"] = Column(h);
  table["k"] = Column(k);
  table["l"] = Column(l);
  table["block"] = Column(block);
  table["inv_d"] = Column(first(r.invD));
  table["a_obs"] = Column(first(r.obsA));
  table["b_obs"] = Column(first(r.obsB));
  table["sigma"] = Column(sigma);
  table["a_calc"] = Column(first(r.calcA));
  table["b_calc"] = Column(first(r.calcB));
  table["weight"] = Column(first(r.weight));
  return table;
}

py::dict StatisticsToPython(const RunStatistics& s) {
  py::dict d;
  d["cycles"] = s.cycles;
  d["constr"] = s.constr;
  d["rf"] = s.rf;
  d["wrf"] = s.wrf;
  d["wconstr"] = s.wconstr;
  d["lambda"] = s.lambda;
  d["entropy"] = s.entropyPlus;
  d["entropy_negative"] = s.entropyMinus;
  d["f000"] = s.f000Plus;
  d["f000_negative"] = s.f000Minus;
  d["converged"] = s.converged;
  d["stopped"] = s.stopped;
  d["fft"] = s.fft;
  d["algorithm"] = s.algorithm;
  d["handover_cycle"] = s.handoverCycle;
  d["end_reason"] = s.endReason;
  // The transform counts are ordered (forward, backward).
  d["transforms"] = py::make_tuple(s.forwardTransforms, s.backwardTransforms);
  return d;
}

py::tuple Triple(const double v[3]) { return py::make_tuple(v[0], v[1], v[2]); }

py::dict MaximumToPython(const UniqueMaximum& m) {
  py::dict d;
  d["label"] = TextToPython(m.label);
  d["fract"] = Triple(m.fract);
  d["height"] = m.height;
  d["multiplicity"] = m.multiplicity;
  // The distance becomes None together with the nearest atom, so a stale distance is never shown
  // without a name.
  d["nearest_atom"] = m.nearestAtom.empty() ? py::object(py::none()) : py::object(TextToPython(m.nearestAtom));
  d["distance"] = m.nearestAtom.empty() ? py::object(py::none()) : py::object(py::float_(m.distance));
  d["content"] = m.content;
  d["content_spread"] = m.contentSpread;
  d["volume"] = m.volume;
  // The charge is None rather than a number when the maximum carries no charge.
  d["charge"] = m.hasCharge ? py::object(py::float_(m.charge)) : py::object(py::none());
  d["height_sigma"] = m.heightSigma;
  d["content_sigma"] = m.contentSigma;
  return d;
}

py::dict BondToPython(const BondPoint& b) {
  py::dict d;
  d["from"] = TextToPython(b.from);
  d["to"] = TextToPython(b.to);
  d["distance"] = b.distance;
  d["fract"] = Triple(b.point.fract);
  d["density"] = b.point.density;
  d["laplacian"] = b.point.laplacian;
  d["curvatures"] = Triple(b.point.curvatures);
  d["density_sigma"] = b.densitySigma;
  d["laplacian_sigma"] = b.laplacianSigma;
  return d;
}

py::dict ChannelToPython(const ChannelAnalysis& a) {
  py::list maxima, bonds;
  for (const UniqueMaximum& m : a.maxima) maxima.append(MaximumToPython(m));
  for (const BondPoint& b : a.bonds) bonds.append(BondToPython(b));
  py::dict d;
  d["total"] = a.total;
  d["highest"] = a.highest;
  d["threshold"] = a.threshold;
  d["grid_maxima"] = a.gridMaxima;
  d["maxima"] = maxima;
  d["other_basins"] = a.otherBasins;
  d["other_content"] = a.otherContent;
  d["basin_total"] = a.basinTotal;
  d["bonds"] = bonds;
  d["line_values"] = a.lineValues;
  d["section_values"] = a.sectionValues;
  d["members"] = a.members;
  d["line_sigmas"] = a.lineSigmas;
  d["section_sigmas"] = a.sectionSigmas;
  return d;
}

py::list TextList(const std::vector<std::string>& lines) {
  py::list out;
  for (const std::string& line : lines) out.append(TextToPython(line));
  return out;
}

// The working operators as gemmi writes them ("x,y+1/2,-z"), and gemmi's
// name of the group in this setting: Hall symbol and extended H-M symbol
// (None where gemmi does not know the setting).
void SymmetryToPython(const std::vector<std::array<double, 16>>& operators, py::dict& d) {
  py::list triplets;
  std::vector<gemmi::Op> ops;
  ToGemmiOps(operators, ops);
  for (const gemmi::Op& op : ops) triplets.append(op.triplet());
  // Null from SpaceGroupOfOperators makes both the Hall symbol and the setting None, while the
  // operator triplets are still listed.
  const gemmi::SpaceGroup* group = SpaceGroupOfOperators(operators);
  d["operators"] = triplets;
  d["hall_symbol"] = group != nullptr ? py::object(py::str(group->hall)) : py::object(py::none());
  d["setting"] = group != nullptr ? py::object(py::str(group->xhm())) : py::object(py::none());
}

py::list CyclesToPython(const std::vector<CycleRecord>& records) {
  py::list out;
  // Each cycle becomes the tuple (cycle, constr, lambda, rf, wrf).
  for (const CycleRecord& r : records) out.append(py::make_tuple(r.cycle, r.constr, r.lambda, r.rf, r.wrf));
  return out;
}

}  // namespace

py::dict OutcomeToPython(const RunOutcome& o) {
  py::dict d;
  d["title"] = TextToPython(o.title);
  d["space_group"] = TextToPython(o.spaceGroup);
  d["group_number"] = o.groupNumber;
  d["kind"] = o.intensityData ? "MEM(I)" : "MEM(F)";
  SymmetryToPython(o.operators, d);
  d["grid"] = py::make_tuple(o.grid[0], o.grid[1], o.grid[2]);
  d["cell"] = py::make_tuple(o.cell[0], o.cell[1], o.cell[2], o.cell[3], o.cell[4], o.cell[5]);
  d["density"] = CellArray(o.density, o.grid);
  d["density_negative"] = o.densityNegative.empty() ? py::object(py::none()) : CellArray(o.densityNegative, o.grid);
  d["statistics"] = StatisticsToPython(o.statistics);
  d["reflections"] = ReflectionTable(o.reflections);
  d["cycles"] = CyclesToPython(o.cycles);
  py::dict analysis;
  // Channel names are paired with the analyses by index.
  for (size_t c = 0; c < o.analysis.size(); ++c)
    analysis[TextToPython(o.channelNames[c])] = ChannelToPython(o.analysis[c]);
  // With nothing analysed, the value is None rather than an empty dict.
  d["analysis"] = o.analysis.empty() ? py::object(py::none()) : py::object(analysis);
  d["analysis_notes"] = TextList(o.analysisNotes);
  d["sigma"] = o.sigma.empty() ? py::object(py::none()) : CellArray(o.sigma, o.grid);
  d["sigma_negative"] = o.sigmaNegative.empty() ? py::object(py::none()) : CellArray(o.sigmaNegative, o.grid);
  py::dict members;
  members["requested"] = o.members.requested;
  members["members"] = o.members.members;
  members["unconverged"] = o.members.unconverged;
  members["seconds"] = o.members.seconds;
  members["seed"] = o.members.seed;
  // The members dict is always built but is returned only when uncertainty members were requested;
  // otherwise the value is None.
  d["uncertainty"] = o.members.requested > 0 ? py::object(members) : py::object(py::none());
  d["pgrid_path"] = TextToPython(o.pgridPath);
  d["report_path"] = TextToPython(o.reportPath);
  d["log"] = TextToPython(o.log);
  return d;
}

py::dict DensityFileToPython(const DensityGridFile& file) {
  // Only the first grid's size and geometry are read. The second channel's values are shaped with
  // the same n.
  const DensityGrid& g = file.first;
  py::dict d;
  d["title"] = TextToPython(file.title);
  d["grid"] = py::make_tuple(g.n[0], g.n[1], g.n[2]);
  const double* cell = g.geometry.cell;
  d["cell"] = py::make_tuple(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  d["density"] = CellArray(g.values, g.n);
  d["density_negative"] =
      file.valuesPerVoxel == 2 ? py::object(CellArray(file.second.values, g.n)) : py::object(py::none());
  return d;
}
