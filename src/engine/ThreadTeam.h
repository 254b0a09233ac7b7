// How many threads a run uses. The number of blocks (the split of the work,
// which fixes the rounding of every sum) is chosen once when the run is
// prepared, from the size of the work and the cores the process may use.
// The team that works on those blocks may then shrink for a while when
// other processes keep the cores busy: threads that wait for a core the
// scheduler has given away would stall every parallel step.
#pragma once

// Cores the process may run on: its CPU affinity mask, capped by the team
// size the OpenMP runtime would start (OMP_NUM_THREADS).
int UsableCores();

// What one cycle of the run costs, as far as the thread count is concerned.
struct RunSize {
  long cellVoxels = 0;        // transformed grid (FFT path)
  long asymmetricVoxels = 0;  // voxels of the asymmetric unit
  long reflections = 0;       // fitted and estimated reflections
  bool fft = true;
};

// Number of blocks for a run of this size on `cores` cores: one thread per
// share of work large enough to pay for the synchronisation it adds.
int ThreadsForWork(const RunSize& work, int cores);

// Sets the OpenMP team size of the calling thread to the cores that other
// processes leave free (at most `blocks`), sampled at most every
// kSampleSeconds; restores the previous team size when destroyed.
class TeamGovernor {
public:
  explicit TeamGovernor(int blocks);
  ~TeamGovernor();
  TeamGovernor(const TeamGovernor&) = delete;
  TeamGovernor& operator=(const TeamGovernor&) = delete;

  // Call between parallel regions, on the thread that opens them.
  void Update();
  int Team() const { return team_; }

  static constexpr double kSampleSeconds = 0.05;

private:
  int blocks_;
  int saved_;
  int team_;
  double lastSample_ = -1.0;
};

// Free cores in the process's mask given the machine's counts: `running`
// runnable tasks of which `own` belong to this process, `online` processors,
// `mask` of them usable by the process. Other work is assumed to fill the
// cores outside the mask first.
int FreeCores(int running, int own, int online, int mask);
