#include "engine/ThreadTeam.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Work of one cycle (in voxel-sized units) below which a further thread
// costs more in wake-ups and barriers than it saves; measured on the
// examples and the benchmark grids (bench/README.md).
constexpr long kFftWorkPerThread = 4096;
constexpr long kDftWorkPerThread = 65536;

// Runnable tasks of the whole machine, from the fourth field of
// /proc/loadavg ("running/total"); -1 when it cannot be read.
int RunningTasks() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return -1;
  double load[3];
  int running = -1, total = 0;
  if (std::fscanf(file, "%lf %lf %lf %d/%d", &load[0], &load[1], &load[2], &running, &total) != 5) running = -1;
  std::fclose(file);
  return running;
}

// Tasks of this process in state R (running or waiting for a core).
int OwnRunningTasks() {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return 1;
  int running = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%.20s/stat", entry->d_name);
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) continue;
    char line[512];
    const size_t length = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[length] = '\0';
    // The state follows the command name, which is in parentheses and may
    // itself hold blanks or parentheses.
    const char* close = std::strrchr(line, ')');
    if (close != nullptr && close[1] == ' ' && close[2] == 'R') ++running;
  }
  closedir(dir);
  return std::max(running, 1);
}

int AffinityCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

}  // namespace

int UsableCores() {
  const int mask = AffinityCount();
  const int team = omp_get_max_threads();
  return std::max(1, mask > 0 ? std::min(mask, team) : team);
}

int ThreadsForWork(const RunSize& work, int cores) {
  const long units = work.fft ? work.cellVoxels / kFftWorkPerThread
                              : work.asymmetricVoxels * std::max(1L, work.reflections) / kDftWorkPerThread;
  return static_cast<int>(std::clamp<long>(units, 1, std::max(1, cores)));
}

int FreeCores(int running, int own, int online, int mask) {
  const int others = std::max(0, running - own);
  const int outside = std::max(0, online - mask);
  return std::max(0, mask - std::max(0, others - outside));
}

TeamGovernor::TeamGovernor(int blocks) : blocks_(std::max(1, blocks)), saved_(omp_get_max_threads()) {
  team_ = std::min(blocks_, saved_);
  omp_set_num_threads(team_);
}

TeamGovernor::~TeamGovernor() { omp_set_num_threads(saved_); }

void TeamGovernor::Update() {
  const double now = omp_get_wtime();
  if (lastSample_ >= 0.0 && now - lastSample_ < kSampleSeconds) return;
  lastSample_ = now;
  const int running = RunningTasks();
  if (running < 0) return;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  const int mask = AffinityCount();
  if (online <= 0 || mask <= 0) return;
  const int free = FreeCores(running, OwnRunningTasks(), static_cast<int>(online), mask);
  const int team = std::clamp(free, 1, std::min(blocks_, saved_));
  if (team != team_) {
    team_ = team;
    omp_set_num_threads(team_);
  }
}
