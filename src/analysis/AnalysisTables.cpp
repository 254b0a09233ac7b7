#include "analysis/AnalysisTables.h"

#include <cstdio>

#include "output/WholeFile.h"

namespace {

// A table is replaced whole (with the other files of its analysis), and a
// write error (a full disk) does not pass for a written file.
class FileHandle {
public:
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
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void PrintValues(std::FILE* out, const std::vector<const std::vector<double>*>& values, size_t i) {
  for (const std::vector<double>* column : values) std::fprintf(out, ",%.6g", (*column)[i]);
  std::fprintf(out, "\n");
}

}  // namespace

bool WriteMaximaTable(const std::string& path, const ChannelAnalysis& channel) {
  FileHandle file = Create(path);
  if (!file) return false;
  std::fprintf(file.get(), "label,x,y,z,height,multiplicity,nearest_atom,distance\n");
  for (const UniqueMaximum& m : channel.maxima) {
    std::fprintf(file.get(), "%s,%.6f,%.6f,%.6f,%.6g,%d,", CsvField(m.label).c_str(), m.fract[0], m.fract[1],
                 m.fract[2], m.height, m.multiplicity);
    if (m.nearestAtom.empty()) {
      std::fprintf(file.get(), ",\n");
    } else {
      std::fprintf(file.get(), "%s,%.4f\n", CsvField(m.nearestAtom).c_str(), m.distance);
    }
  }
  return Finish(file);
}

bool WriteBasinsTable(const std::string& path, const ChannelAnalysis& channel) {
  FileHandle file = Create(path);
  if (!file) return false;
  std::fprintf(file.get(), "label,electrons,volume,charge\n");
  for (const UniqueMaximum& m : channel.maxima) {
    std::fprintf(file.get(), "%s,%.6f,%.4f,", CsvField(m.label).c_str(), m.content, m.volume);
    if (m.hasCharge) std::fprintf(file.get(), "%.4f", m.charge);
    std::fprintf(file.get(), "\n");
  }
  if (channel.otherBasins > 0)
    std::fprintf(file.get(), "other,%.6f,%.4f,\n", channel.otherContent, channel.otherVolume);
  return Finish(file);
}

bool WriteBondTable(const std::string& path, const ChannelAnalysis& channel) {
  FileHandle file = Create(path);
  if (!file) return false;
  std::fprintf(file.get(), "from,to,x,y,z,density,laplacian,l1,l2,l3\n");
  for (const BondPoint& b : channel.bonds) {
    const CriticalPoint& p = b.point;
    std::fprintf(file.get(), "%s,%s,%.6f,%.6f,%.6f,%.6g,%.6g,%.6g,%.6g,%.6g\n", CsvField(b.from).c_str(),
                 CsvField(b.to).c_str(), p.fract[0], p.fract[1], p.fract[2], p.density, p.laplacian,
                 p.curvatures[0], p.curvatures[1], p.curvatures[2]);
  }
  return Finish(file);
}

bool WriteLineTable(const std::string& path, const std::vector<ProfilePoint>& points,
                    const std::vector<std::string>& columns,
                    const std::vector<const std::vector<double>*>& values) {
  FileHandle file = Create(path);
  if (!file) return false;
  std::fprintf(file.get(), "x,y,z,distance");
  for (const std::string& name : columns) std::fprintf(file.get(), ",%s", CsvField(name).c_str());
  std::fprintf(file.get(), "\n");
  for (size_t i = 0; i < points.size(); ++i) {
    const ProfilePoint& p = points[i];
    std::fprintf(file.get(), "%.6f,%.6f,%.6f,%.5f", p.fract[0], p.fract[1], p.fract[2], p.u);
    PrintValues(file.get(), values, i);
  }
  return Finish(file);
}

bool WriteSectionTable(const std::string& path, const std::vector<ProfilePoint>& points, const int counts[2],
                       const std::vector<std::string>& columns,
                       const std::vector<const std::vector<double>*>& values) {
  FileHandle file = Create(path);
  if (!file) return false;
  std::fprintf(file.get(), "i,j,u,v,x,y,z");
  for (const std::string& name : columns) std::fprintf(file.get(), ",%s", CsvField(name).c_str());
  std::fprintf(file.get(), "\n");
  for (size_t k = 0; k < points.size(); ++k) {
    const ProfilePoint& p = points[k];
    const int i = static_cast<int>(k % static_cast<size_t>(counts[0]));
    const int j = static_cast<int>(k / static_cast<size_t>(counts[0]));
    std::fprintf(file.get(), "%d,%d,%.5f,%.5f,%.6f,%.6f,%.6f", i, j, p.u, p.v, p.fract[0], p.fract[1], p.fract[2]);
    PrintValues(file.get(), values, k);
  }
  return Finish(file);
}
