/*
 * Writes the analysis results as CSV tables: a channel's maxima, basins and bond critical points,
 * and the sampled values of line profiles and sections. Each writer opens a FileHandle, prints one
 * header line whose cells carry units from TableUnits, then one row per item, and returns what
 * Commit returns. A sigma column is added beside a value only when the channel has members
 * (members > 0). The same flag builds the header and every row, so rows and header keep the same
 * count of cells. Text fields such as labels and atom names go through CsvField.
 */
#include "analysis/AnalysisTables.h"

#include <cmath>
#include <cstdio>

#include "output/WholeFile.h"

#include "analysis/ChargeBalance.h"
#include "analysis/CleanNumbers.h"

namespace {

// A table is replaced whole (with the other files of its analysis), and a
// write error (a full disk) does not pass for a written file.
class FileHandle {
public:
  // open_ is declared after file_, so file_ is already built when Open runs on it.
  explicit FileHandle(const std::string& path) : file_(path), open_(file_.Open()) {}
  explicit operator bool() const { return open_; }
  std::FILE* get() const { return file_.Stream(); }
  bool Commit() { return file_.Commit(); }

private:
  WholeFile file_;
  bool open_;
};

FileHandle Create(const std::string& path) { return FileHandle(path); }

bool Finish(FileHandle& file) { return file.Commit(); }

// A field as RFC 4180 has it: quoted when it holds a comma, a quote or a
// line break, its quotes doubled.
std::string CsvField(const std::string& text) {
  // Text is returned unchanged unless it holds a comma, quote, CR or LF; for example a,b becomes
  // "a,b" and say "hi" becomes "say ""hi""".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Writes row i's value cells, each with a leading comma so they follow the coordinate cells; a
// column with no entry i or a NaN entry yields an empty cell, and the row ends here.
void PrintValues(std::FILE* out, const std::vector<const std::vector<double>*>& values, size_t i) {
  for (const std::vector<double>* column : values) {
    // A sigma column may be shorter (a channel without members): empty.
    if (i < column->size() && !std::isnan((*column)[i])) {
      std::fprintf(out, ",%.6g", (*column)[i]);
    } else {
      std::fprintf(out, ",");
    }
  }
  std::fprintf(out, "\n");
}

// ",sigma" beside a value when the members estimated it; "," when they
// could not (no match in two members); nothing without members.
void PrintSigma(std::FILE* out, bool withSigma, double sigma) {
  // Writing nothing without sigma keeps the row in step with a header built by ValueColumns with
  // withSigma false. The grid error columns pass true and so always get a cell, empty when NaN.
  if (!withSigma) return;
  if (std::isnan(sigma)) {
    std::fprintf(out, ",");
  } else {
    std::fprintf(out, ",%.4g", sigma);
  }
}

// "name [unit]" and, with members, "name_sigma [unit]" after it.
std::string ValueColumns(const std::string& name, const std::string& unit, bool withSigma) {
  // For example ("height", "e/A^3", true) gives height [e/A^3],height_sigma [e/A^3].
  std::string cells = WithUnit(name, unit);
  if (withSigma) cells += "," + WithUnit(name + "_sigma", unit);
  return cells;
}

}  // namespace

TableUnits TableUnitsFor(bool neutron) {
  // The order is density, curvature, content, as the fields of TableUnits are declared.
  if (neutron) return {"fm/A^3", "fm/A^5", "fm"};
  return {"e/A^3", "e/A^5", "e"};
}

std::string WithUnit(const std::string& name, const std::string& unit) { return name + " [" + unit + "]"; }

bool WriteMaximaTable(const std::string& path, const ChannelAnalysis& channel, const TableUnits& units) {
  FileHandle file = Create(path);
  if (!file) return false;
  // The same flag sizes the header and each row, so a table has either a sigma cell in every row
  // or in none.
  const bool sigma = channel.members > 0;
  std::fprintf(file.get(), "label,x,y,z,%s,multiplicity,nearest_atom,distance [A]\n",
               ValueColumns("height", units.density, sigma).c_str());
  for (const UniqueMaximum& m : channel.maxima) {
    std::fprintf(file.get(), "%s,%.6f,%.6f,%.6f,%.6g", CsvField(m.label).c_str(), CleanFraction(m.fract[0]),
                 CleanFraction(m.fract[1]), CleanFraction(m.fract[2]), m.height);
    PrintSigma(file.get(), sigma, m.heightSigma);
    std::fprintf(file.get(), ",%d,", m.multiplicity);
    // Without a nearest atom both the nearest_atom and distance cells stay empty.
    if (m.nearestAtom.empty()) {
      std::fprintf(file.get(), ",\n");
    } else {
      std::fprintf(file.get(), "%s,%.4f\n", CsvField(m.nearestAtom).c_str(), m.distance);
    }
  }
  return Finish(file);
}

bool WriteBasinsTable(const std::string& path, const ChannelAnalysis& channel, const TableUnits& units) {
  FileHandle file = Create(path);
  if (!file) return false;
  const bool sigma = channel.members > 0;
  std::fprintf(file.get(), "label,%s,volume [A^3],charge [e],kind\n",
               ValueColumns("content", units.content, sigma).c_str());
  for (const UniqueMaximum& m : channel.maxima) {
    std::fprintf(file.get(), "%s,%.6f", CsvField(m.label).c_str(), CleanZero(m.content, 6));
    PrintSigma(file.get(), sigma, m.contentSigma);
    std::fprintf(file.get(), ",%.4f,", m.volume);
    // Without a charge the cell stays empty between the commas printed before and after it.
    if (m.hasCharge) std::fprintf(file.get(), "%.4f", CleanZero(m.charge, 4));
    std::fprintf(file.get(), ",%s\n", MaximumKind(m));
  }
  // The basins gathered as "other" get one row with an empty charge cell and kind "other".
  // kNoSigma goes through PrintSigma so that the row still has a sigma cell whenever the header
  // has one.
  if (channel.otherBasins > 0) {
    std::fprintf(file.get(), "other,%.6f", channel.otherContent);
    PrintSigma(file.get(), sigma, kNoSigma);
    std::fprintf(file.get(), ",%.4f,,other\n", channel.otherVolume);
  }
  return Finish(file);
}

bool WriteBondTable(const std::string& path, const ChannelAnalysis& channel, const TableUnits& units) {
  FileHandle file = Create(path);
  if (!file) return false;
  const bool sigma = channel.members > 0;
  const std::string& l = units.curvature;
  // With members the header has 14 cells, without them 12, because only the density and laplacian
  // values get sigma columns.
  std::fprintf(file.get(), "from,to,x,y,z,%s,%s,%s,%s,%s,%s,%s\n",
               ValueColumns("density", units.density, sigma).c_str(),
               WithUnit("density_grid_error", units.density).c_str(), ValueColumns("laplacian", l, sigma).c_str(),
               WithUnit("laplacian_grid_error", l).c_str(), WithUnit("l1", l).c_str(), WithUnit("l2", l).c_str(),
               WithUnit("l3", l).c_str());
  for (const BondPoint& b : channel.bonds) {
    const CriticalPoint& p = b.point;
    std::fprintf(file.get(), "%s,%s,%.6f,%.6f,%.6f,%.6g", CsvField(b.from).c_str(), CsvField(b.to).c_str(),
                 CleanFraction(p.fract[0]), CleanFraction(p.fract[1]), CleanFraction(p.fract[2]), p.density);
    PrintSigma(file.get(), sigma, b.densitySigma);
    // The grid error cells are always present, matching their header cells that carry no sigma
    // flag.
    PrintSigma(file.get(), true, b.densityGridError);
    std::fprintf(file.get(), ",%.6g", p.laplacian);
    PrintSigma(file.get(), sigma, b.laplacianSigma);
    PrintSigma(file.get(), true, b.laplacianGridError);
    std::fprintf(file.get(), ",%.6g,%.6g,%.6g\n", p.curvatures[0], p.curvatures[1], p.curvatures[2]);
  }
  return Finish(file);
}

bool WriteLineTable(const std::string& path, const std::vector<ProfilePoint>& points,
                    const std::vector<std::string>& columns,
                    const std::vector<const std::vector<double>*>& values) {
  FileHandle file = Create(path);
  if (!file) return false;
  std::fprintf(file.get(), "x,y,z,distance [A]");
  for (const std::string& name : columns) std::fprintf(file.get(), ",%s", CsvField(name).c_str());
  std::fprintf(file.get(), "\n");
  for (size_t i = 0; i < points.size(); ++i) {
    const ProfilePoint& p = points[i];
    std::fprintf(file.get(), "%.6f,%.6f,%.6f,%.5f", CleanZero(p.fract[0], 6), CleanZero(p.fract[1], 6),
                 CleanZero(p.fract[2], 6), p.u);
    PrintValues(file.get(), values, i);
  }
  return Finish(file);
}

bool WriteSectionTable(const std::string& path, const std::vector<ProfilePoint>& points, const int counts[2],
                       const std::vector<std::string>& columns,
                       const std::vector<const std::vector<double>*>& values) {
  FileHandle file = Create(path);
  if (!file) return false;
  std::fprintf(file.get(), "i,j,u [A],v [A],x,y,z");
  for (const std::string& name : columns) std::fprintf(file.get(), ",%s", CsvField(name).c_str());
  std::fprintf(file.get(), "\n");
  for (size_t k = 0; k < points.size(); ++k) {
    const ProfilePoint& p = points[k];
    // Points are stored with u fastest. With counts[0] = 4, point k = 9 gives i = 1 and j = 2.
    const int i = static_cast<int>(k % static_cast<size_t>(counts[0]));
    const int j = static_cast<int>(k / static_cast<size_t>(counts[0]));
    std::fprintf(file.get(), "%d,%d,%.5f,%.5f,%.6f,%.6f,%.6f", i, j, p.u, p.v, CleanZero(p.fract[0], 6),
                 CleanZero(p.fract[1], 6), CleanZero(p.fract[2], 6));
    PrintValues(file.get(), values, k);
  }
  return Finish(file);
}
