#include "output/DensityFile.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "dataset/MEMData.h"
#include "engine/EngineState.h"
#include "output/LittleEndianFile.h"
#include "output/OutputPaths.h"
#include "output/WholeFile.h"
#include "run/EnterKey.h"
#include "run/Messages.h"
#include "run/PathOperations.h"

namespace {

constexpr int kTitleBytes = 80;

std::int32_t RoundToInt(double value) { return static_cast<std::int32_t>(std::floor(value + 0.5)); }

enum class ReadStatus { kRead, kUnopened, kGridMismatch, kChannelMismatch, kDamaged, kBadValues };

struct DensityContent {
  std::int32_t grid[3] = {0, 0, 0};
  std::int32_t nasym = 0;
  std::int32_t valuesPerVoxel = 0;
  float cell[6] = {0, 0, 0, 0, 0, 0};
  std::vector<float> first, second;  // voxel values (content per voxel), record order
};

// Everything the reader compares the file with.
struct RunGrid {
  int grid[3];
  int nasym;
  int valuesPerVoxel;
  double voxelVolume;
};

// The symmetry block: three counts, then nsym operations of 12 words and
// ncen centring vectors of 3. Skipped by its counts, which must fit into
// what is left of the file.
bool SkipSymmetryBlock(LittleEndianReader& in) {
  std::int32_t nsym = 0, reserved = 0, ncen = 0;
  if (!in.Int(nsym) || !in.Int(reserved) || !in.Int(ncen)) return false;
  if (nsym < 0 || ncen < 0) return false;
  const std::int64_t bytes = 4 * (12 * static_cast<std::int64_t>(nsym) + 3 * static_cast<std::int64_t>(ncen));
  return in.Skip(bytes);
}

// Reads the whole file before anything of the run changes, so a file that
// is rejected half-way leaves the densities and the cell untouched.
ReadStatus ReadDensityContent(const std::string& path, const RunGrid& run, DensityContent& c) {
  // Only regular files: a pipe or device could block the run for ever.
  std::FILE* file = IsRegularFile(path) ? std::fopen(path.c_str(), "rb") : nullptr;
  if (file == nullptr) return ReadStatus::kUnopened;
  LittleEndianReader in(file);
  std::int32_t header[4], ignored, flag;
  for (std::int32_t& word : header)
    if (!in.Int(word)) return ReadStatus::kDamaged;
  char title[kTitleBytes];
  if (!in.Skip(header[3]) || !in.Bytes(title, sizeof title) || !in.Int(ignored) || !in.Int(flag) ||
      !in.Int(c.valuesPerVoxel) || !in.Int(ignored))
    return ReadStatus::kDamaged;
  for (std::int32_t& n : c.grid)
    if (!in.Int(n)) return ReadStatus::kDamaged;
  if (!in.Int(c.nasym)) return ReadStatus::kDamaged;

  if (c.grid[0] != run.grid[0] || c.grid[1] != run.grid[1] || c.grid[2] != run.grid[2] || c.nasym != run.nasym)
    return ReadStatus::kGridMismatch;
  if (c.valuesPerVoxel != run.valuesPerVoxel) return ReadStatus::kChannelMismatch;
  for (float& p : c.cell)
    if (!in.Float(p)) return ReadStatus::kDamaged;
  if (flag != 0 && flag != 1) return ReadStatus::kDamaged;
  if (flag == 1 && !SkipSymmetryBlock(in)) return ReadStatus::kDamaged;

  const std::int64_t recordBytes = 4 * (static_cast<std::int64_t>(flag) + c.valuesPerVoxel);
  if (in.Remaining() < recordBytes * c.nasym) return ReadStatus::kDamaged;
  const size_t count = static_cast<size_t>(c.nasym);
  c.first.resize(count);
  if (c.valuesPerVoxel == 2) c.second.resize(count);
  for (size_t i = 0; i < count; ++i) {
    std::int32_t index;
    float value;
    if (flag == 1 && !in.Int(index)) return ReadStatus::kDamaged;
    if (!in.Float(value)) return ReadStatus::kDamaged;
    c.first[i] = static_cast<float>(value * run.voxelVolume);
    bool usable = std::isfinite(c.first[i]) && c.first[i] >= 0.0f;
    if (c.valuesPerVoxel == 2) {
      if (!in.Float(value)) return ReadStatus::kDamaged;
      c.second[i] = static_cast<float>(value * run.voxelVolume);
      usable = usable && std::isfinite(c.second[i]) && c.second[i] <= 0.0f;
    }
    // Densities that are not finite, or of the wrong sign for their channel,
    // would make every later value of the run meaningless.
    if (!usable) return ReadStatus::kBadValues;
  }
  return ReadStatus::kRead;
}

void AwaitEnter() { AwaitEnterKey("Press Enter key to continue.\n"); }

RunGrid RunGridOf(const MEMData& data, const MEMEngineState& engine) {
  RunGrid run;
  for (int k = 0; k < 3; ++k) run.grid[k] = data.gridSize_[k];
  run.nasym = engine.nasym_;
  run.valuesPerVoxel = DensityValuesPerVoxel(engine.in_.f000Minus);
  run.voxelVolume = data.voxelVolume_;
  return run;
}

bool CellIsUsable(const float cell[6]) {
  UnitCell probe;
  return probe.ComputeBasis(cell);
}

// Reads `path` into `content`; anything but kRead has been reported with
// its reason (`openFailure` leads the path when the file cannot be opened).
ReadStatus ReadAndReport(const std::string& path, const MEMData& data, const MEMEngineState& engine,
                         const char* openFailure, DensityContent& content) {
  const RunGrid run = RunGridOf(data, engine);
  ReadStatus status = ReadDensityContent(path, run, content);
  if (status == ReadStatus::kRead && !CellIsUsable(content.cell)) status = ReadStatus::kDamaged;
  switch (status) {
    case ReadStatus::kRead:
      break;
    case ReadStatus::kUnopened:
      PrintError("%s%s\n", openFailure, path.c_str());
      break;
    case ReadStatus::kGridMismatch:
      PrintError("Error! Number of voxels are inconsistent.\n");
      PrintError("MEM input file: %d x %d x %d, (NASYM=%d): (%s)\n", run.grid[0], run.grid[1], run.grid[2],
                 run.nasym, data.settings_.dataPath_.c_str());
      PrintError("Voxel data file: %d x %d x %d, (NASYM=%d): (%s)\n", content.grid[0], content.grid[1],
                 content.grid[2], content.nasym, path.c_str());
      break;
    case ReadStatus::kChannelMismatch:
      PrintError("Error! Number of values per voxel are inconsistent.\n");
      PrintError("MEM input file: %d values per voxel: (%s)\n", run.valuesPerVoxel,
                 data.settings_.dataPath_.c_str());
      PrintError("Voxel data file: %d values per voxel: (%s)\n", content.valuesPerVoxel, path.c_str());
      break;
    case ReadStatus::kDamaged:
      PrintError("Error! The voxel data file is incomplete or damaged: (%s)\n", path.c_str());
      break;
    case ReadStatus::kBadValues:
      PrintError("Error! The voxel data file holds densities that are not finite or of the wrong sign: (%s)\n",
                 path.c_str());
      break;
  }
  return status;
}

// After a reported rejection: what the run does instead, then Enter.
void ReportFallback(const char* fallback) {
  PrintError("%s", fallback);
  AwaitEnter();
}

// A restart file that is there but cannot be read (cut, damaged, not a
// regular file) is the progress of an earlier run: starting from flat
// densities would lose it without a word. A file of another grid or
// another number of channels is a different analysis and is set aside.
bool RestartFileIsLost(const std::string& path, ReadStatus status) {
  if (status == ReadStatus::kDamaged || status == ReadStatus::kBadValues) return true;
  struct stat status_of_path;
  return status == ReadStatus::kUnopened && lstat(path.c_str(), &status_of_path) == 0;
}

void TakeCell(MEMData& data, MEMEngineState& engine, const float cell[6]) {
  data.SetCellParameters(cell);
  for (int i = 0; i < 6; ++i) engine.in_.cell[i] = data.cell_.cell_[i];
  engine.in_.volume = data.cell_.basis_.Determinant();
}

// The working values and densities of both channels become the priors;
// the total is left to the next evaluation.
void StartFromPriors(MEMEngineState& engine) {
  for (size_t t = 0; t < engine.threads_.size(); ++t) {
    ThreadData* block = engine.threads_[t];
    for (int i = 0; i < block->voxelCount_; ++i) {
      const size_t u = static_cast<size_t>(i);
      block->varPlus_.p_[i] = block->rhoPlus_.p_[i] = block->priorPlus_[u];
      block->varMinus_.p_[i] = block->rhoMinus_.p_[i] = block->priorMinus_[u];
    }
  }
}

}  // namespace

int DensityValuesPerVoxel(double f000Minus) { return f000Minus != 0.0 ? 2 : 1; }

int WriteDensityFile(const MEMData& data, const MEMEngineState& engine) {
  return WriteDensityRecords(data.settings_.pgridPath_, data, engine, DensitySource::kDensities);
}

int WritePriorDensityFile(const std::string& path, const MEMData& data, const MEMEngineState& engine) {
  return WriteDensityRecords(path, data, engine, DensitySource::kPriors);
}

int WriteDensityRecords(const std::string& path, const MEMData& data, const MEMEngineState& engine,
                        DensitySource source) {
  WholeFile file(path);
  if (!file.Open()) return 1;
  LittleEndianWriter out(file.Stream());
  const int* n = data.gridSize_;
  const auto& operators = engine.in_.operators;
  const int flag = operators.size() > 1 ? 1 : 0;
  const int values = DensityValuesPerVoxel(engine.in_.f000Minus);

  for (std::int32_t word : {3, 0, 0, 0}) out.Int(word);
  char title[kTitleBytes] = {};
  std::snprintf(title, sizeof title, "%s", data.title_);
  out.Bytes(title, sizeof title);
  for (std::int32_t word : {1, flag, values, 3, n[0], n[1], n[2], engine.nasym_}) out.Int(word);
  for (float p : data.cell_.cell_) out.Float(p);

  if (flag == 1) {
    out.Int(static_cast<std::int32_t>(operators.size()));
    out.Int(0);
    out.Int(1);
    for (const auto& m : operators) {
      for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) out.Int(RoundToInt(m[static_cast<size_t>(4 * column + row)]));
      for (int row = 0; row < 3; ++row) out.Int(RoundToInt(m[static_cast<size_t>(12 + row)] * n[row]));
    }
    for (int k = 0; k < 3; ++k) out.Int(0);
  }

  const double volume = data.voxelVolume_;
  const bool plus = engine.in_.f000Plus != 0.0;
  const bool priors = source == DensitySource::kPriors;
  for (size_t t = 0; t < engine.threads_.size(); ++t) {
    const ThreadData* block = engine.threads_[t];
    const double* first = priors ? block->priorPlus_.data() : block->rhoPlus_.p_;
    const double* second = priors ? block->priorMinus_.data() : block->rhoMinus_.p_;
    for (int i = 0; i < block->voxelCount_; ++i) {
      const int* xyz = &block->coords_[3 * static_cast<size_t>(i)];
      if (flag == 1) out.Int(static_cast<std::int32_t>(DensityVoxelIndex(xyz[0], xyz[1], xyz[2], n)));
      out.Float(plus ? static_cast<float>(first[i] / volume) : 0.0f);
      if (values == 2) out.Float(static_cast<float>(second[i] / volume));
    }
  }
  // A failed write also marks the stream, which Commit then reports.
  const bool handedOver = out.Finish();
  return file.Commit() && handedOver ? 0 : 1;
}

int ReadRestartDensities(MEMData& data, MEMEngineState& engine) {
  const std::string& path = data.settings_.pgridPath_;
  DensityContent content;
  const ReadStatus status =
      ReadAndReport(path, data, engine, "Failed to read density data of previous run: ", content);
  if (status != ReadStatus::kRead && RestartFileIsLost(path, status)) {
    PrintFailure(
        "The restart file exists but cannot be used; the run stops so that the progress it holds is not lost.\n"
        "Remove or rename it, or switch restart off, to start from flat densities.\n");
    return kDensityUnusable;
  }
  if (status != ReadStatus::kRead) {
    ReportFallback("The calculation will be started from flat densities.\n");
    data.settings_.restart_ = 0;
    // Without the restart file the run is one with a prior and no restart,
    // which starts from the prior.
    if (data.settings_.usePrior_ != 0) StartFromPriors(engine);
    return kDensitySetAside;
  }
  TakeCell(data, engine, content.cell);
  size_t k = 0;
  for (size_t t = 0; t < engine.threads_.size(); ++t) {
    ThreadData* block = engine.threads_[t];
    for (int i = 0; i < block->voxelCount_; ++i, ++k) {
      const float plus = content.first[k];
      const float minus = content.second.empty() ? 0.0f : content.second[k];
      block->varPlus_.p_[i] = block->rhoPlus_.p_[i] = plus;
      if (!content.second.empty()) block->varMinus_.p_[i] = block->rhoMinus_.p_[i] = minus;
      block->rhoTotal_.p_[i] = plus + minus;
    }
  }
  return kDensityRead;
}

int ReadPriorDensities(MEMData& data, MEMEngineState& engine) {
  const std::string path = PriorDensityPath(data.settings_.pgridPath_);
  DensityContent content;
  if (ReadAndReport(path, data, engine, "Failed to read prior data ", content) != ReadStatus::kRead) {
    ReportFallback("Flat prior will be used.\n");
    data.settings_.usePrior_ = 0;
    return kDensitySetAside;
  }
  TakeCell(data, engine, content.cell);
  UsePriorContents(data, engine, content.first, content.second);
  return kDensityRead;
}

void UsePriorContents(MEMData& data, MEMEngineState& engine, const std::vector<float>& first,
                      const std::vector<float>& second) {
  size_t k = 0;
  for (size_t t = 0; t < engine.threads_.size(); ++t) {
    ThreadData* block = engine.threads_[t];
    for (int i = 0; i < block->voxelCount_; ++i, ++k) {
      if (!first.empty()) block->priorPlus_[static_cast<size_t>(i)] = first[k];
      if (!second.empty()) block->priorMinus_[static_cast<size_t>(i)] = second[k];
    }
  }
  if (data.settings_.restart_ == 0) StartFromPriors(engine);
}
