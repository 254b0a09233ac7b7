#include "analysis/AnalysisTables.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

FileHandle Create(const std::string& path) { return FileHandle(std::fopen(path.c_str(), "w"), &std::fclose); }

// A write error (a full disk) must not pass for a written file.
bool Finish(FileHandle& file) {
  const bool ok = std::ferror(file.get()) == 0;
  return std::fclose(file.release()) == 0 && ok;
}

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
  if (!withSigma) return;
  if (std::isnan(sigma)) {
    std::fprintf(out, ",");
  } else {
    std::fprintf(out, ",%.4g", sigma);
  }
}

}  // namespace

bool WriteMaximaTable(const std::string& path, const ChannelAnalysis& channel) {
  FileHandle file = Create(path);
  if (!file) return false;
  const bool sigma = channel.members > 0;
  std::fprintf(file.get(), "label,x,y,z,height%s,multiplicity,nearest_atom,distance\n", sigma ? ",height_sigma" : "");
  for (const UniqueMaximum& m : channel.maxima) {
    std::fprintf(file.get(), "%s,%.6f,%.6f,%.6f,%.6g", m.label.c_str(), m.fract[0], m.fract[1], m.fract[2],
                 m.height);
    PrintSigma(file.get(), sigma, m.heightSigma);
    std::fprintf(file.get(), ",%d,", m.multiplicity);
    if (m.nearestAtom.empty()) {
      std::fprintf(file.get(), ",\n");
    } else {
      std::fprintf(file.get(), "%s,%.4f\n", m.nearestAtom.c_str(), m.distance);
    }
  }
  return Finish(file);
}

bool WriteBasinsTable(const std::string& path, const ChannelAnalysis& channel) {
  FileHandle file = Create(path);
  if (!file) return false;
  const bool sigma = channel.members > 0;
  std::fprintf(file.get(), "label,electrons%s,volume,charge\n", sigma ? ",electrons_sigma" : "");
  for (const UniqueMaximum& m : channel.maxima) {
    std::fprintf(file.get(), "%s,%.6f", m.label.c_str(), m.content);
    PrintSigma(file.get(), sigma, m.contentSigma);
    std::fprintf(file.get(), ",%.4f,", m.volume);
    if (m.hasCharge) std::fprintf(file.get(), "%.4f", m.charge);
    std::fprintf(file.get(), "\n");
  }
  if (channel.otherBasins > 0) {
    std::fprintf(file.get(), "other,%.6f", channel.otherContent);
    PrintSigma(file.get(), sigma, kNoSigma);
    std::fprintf(file.get(), ",%.4f,\n", channel.otherVolume);
  }
  return Finish(file);
}

bool WriteBondTable(const std::string& path, const ChannelAnalysis& channel) {
  FileHandle file = Create(path);
  if (!file) return false;
  const bool sigma = channel.members > 0;
  std::fprintf(file.get(), "from,to,x,y,z,density%s,laplacian%s,l1,l2,l3\n", sigma ? ",density_sigma" : "",
               sigma ? ",laplacian_sigma" : "");
  for (const BondPoint& b : channel.bonds) {
    const CriticalPoint& p = b.point;
    std::fprintf(file.get(), "%s,%s,%.6f,%.6f,%.6f,%.6g", b.from.c_str(), b.to.c_str(), p.fract[0], p.fract[1],
                 p.fract[2], p.density);
    PrintSigma(file.get(), sigma, b.densitySigma);
    std::fprintf(file.get(), ",%.6g", p.laplacian);
    PrintSigma(file.get(), sigma, b.laplacianSigma);
    std::fprintf(file.get(), ",%.6g,%.6g,%.6g\n", p.curvatures[0], p.curvatures[1], p.curvatures[2]);
  }
  return Finish(file);
}

bool WriteLineTable(const std::string& path, const std::vector<ProfilePoint>& points,
                    const std::vector<std::string>& columns,
                    const std::vector<const std::vector<double>*>& values) {
  FileHandle file = Create(path);
  if (!file) return false;
  std::fprintf(file.get(), "x,y,z,distance");
  for (const std::string& name : columns) std::fprintf(file.get(), ",%s", name.c_str());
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
  for (const std::string& name : columns) std::fprintf(file.get(), ",%s", name.c_str());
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
