// Reading a large unmerged .hkl file: load, symmetry expansion and grouping
// by d spacing (deltaD 0 and 0.01), on one thread. Run by hand:
//   OMP_NUM_THREADS=1 build/bench/bench_reflections [lines [deltaD]]
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "core/SpaceGroupLoader.h"
#include "dataset/DSpacingGroups.h"
#include "dataset/HklFileReader.h"
#include "dataset/MEMData3D.h"
#include "run/Messages.h"
#include "run/ProgramDirectory.h"

namespace {

// Unmerged P 21/c data of a 10 x 12 x 14 A cell: random reflections to
// d = 0.6 A, so that most indices come several times, as equivalents do.
std::string WriteHkl(int lines) {
  std::string path = "/tmp/oska_bench_reflections.hkl";
  std::FILE* file = std::fopen(path.c_str(), "w");
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> h(-16, 16), k(-20, 20), l(-23, 23);
  std::uniform_real_distribution<double> intensity(-20.0, 5000.0);
  for (int i = 0; i < lines; ++i) {
    int index[3] = {h(random), k(random), l(random)};
    if (index[0] == 0 && index[1] == 0 && index[2] == 0) index[2] = 1;  // 0 0 0 would end the list
    const double value = intensity(random);
    std::fprintf(file, "%4d%4d%4d%8.2f%8.2f%4d\n", index[0], index[1], index[2], value,
                 3.0 + 0.02 * std::abs(value), 1 + i % 9);
  }
  std::fprintf(file, "   0   0   0    0.00    0.00\n");
  std::fclose(file);
  return path;
}

void Prepare(MEMData3D& data, const std::string& path, double deltaD) {
  data.settings_.dataPath_ = path;
  data.settings_.deltaD_ = deltaD;
  data.settings_.resolution_ = 0.3;
  const float cell[6] = {10, 12, 14, 90, 100, 90};
  data.SetCellParameters(cell);
  data.cell_.SetGroup(14, 1);
  data.cell_.BuildOperators();
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 200000;
  // The data tables lie beside the oska executable, one folder up.
  LocateProgramDirectory(OSKA_BINARY);
  if (!LoadSpaceGroupTables()) {
    std::fprintf(stderr, "the space-group tables beside the executable could not be read\n");
    return 1;
  }
  SetMessageHooks(bench::Quiet, bench::Quiet);
  const std::string path = WriteHkl(lines);
  std::printf("%d lines, %d OpenMP thread(s)\n", lines, omp_get_max_threads());
  // A second argument runs that deltaD alone (for profiling).
  std::vector<double> deltas = {0.0, 0.01};
  if (argc > 2) deltas = {std::atof(argv[2])};
  for (double deltaD : deltas) {
    int isolated = 0, groups = 0, grouped = 0;
    const double seconds = bench::Best(3, [&] {
      MEMData3D data;
      Prepare(data, path, deltaD);
      ReadHklFile(data, path);
      isolated = data.isolatedCount_;
      groups = data.groupCount_;
      grouped = data.groupedCount_;
    });
    std::printf("deltaD %.2f: ReadHklFile %.3f s (isolated %d, groups %d with %d members)\n", deltaD, seconds,
                isolated, groups, grouped);
  }
  // The grouping step alone on as many spacings (many equal, as in unmerged data).
  std::mt19937 random(7);
  std::uniform_real_distribution<double> spread(0.6, 7.0);
  std::vector<double> spacings(static_cast<size_t>(lines));
  for (size_t i = 0; i < spacings.size(); ++i) spacings[i] = i > 0 && i % 3 == 0 ? spacings[i - 1] : spread(random);
  for (double deltaD : {0.0, 0.01}) {
    size_t groups = 0;
    const double seconds = bench::Best(3, [&] { groups = GroupByDSpacing(spacings, deltaD).groups.size(); });
    std::printf("deltaD %.2f: GroupByDSpacing alone %.3f s (%zu groups)\n", deltaD, seconds, groups);
  }
  SetMessageHooks(nullptr, nullptr);
  std::remove(path.c_str());
  return 0;
}
