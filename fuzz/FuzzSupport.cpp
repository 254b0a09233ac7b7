/*
 * Holds the process-wide state of the fuzz targets: a scratch folder made once by Initialize and
 * removed at exit, and a fixed table of analysed fingerprints. Initialize must run before any
 * other call, since the scratch path, the copied base data set and the table all come from it.
 * Each input then passes through WriteInput, UseDataFile and LoadDataSet. AnalyseBriefly
 * fingerprints what was loaded and runs the short analysis only for a fingerprint the table has
 * not seen.
 */
#include "FuzzSupport.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "InputFingerprint.h"
#include "chemistry/ElementTable.h"
#include "core/SpaceGroupLoader.h"
#include "engine/DataSetBinding.h"
#include "engine/MemoryBudget.h"
#include "run/Messages.h"
#include "run/ProgramDirectory.h"
#include "settings/OutputNames.h"

namespace oska_fuzz {
namespace {

std::string scratch;

// Fingerprints of the analyses run so far, in an open-addressed table
// allocated once (no allocation per input, which would make libFuzzer
// suspect a leak after every new fingerprint); emptied when three quarters
// full, so that a long campaign's memory stays bounded.
constexpr std::size_t kFingerprintSlots = std::size_t{1} << 20;
std::vector<std::uint64_t> analysed;
std::size_t analysedCount = 0;

// Linear probing: the low 20 bits pick the first slot, and the mask wraps a probe from the last
// slot back to slot 0. Clearing at 786,432 entries (three quarters of 1,048,576) keeps a free
// slot, so the loop ends; after a clear, earlier fingerprints count as new again.
bool FirstTimeAnalysed(std::uint64_t fingerprint) {
  if (fingerprint == 0) fingerprint = 1;  // 0 marks a free slot
  if (analysedCount >= kFingerprintSlots / 4 * 3) {
    std::fill(analysed.begin(), analysed.end(), 0);
    analysedCount = 0;
  }
  for (std::size_t slot = fingerprint & (kFingerprintSlots - 1);; slot = (slot + 1) & (kFingerprintSlots - 1)) {
    if (analysed[slot] == fingerprint) return false;
    if (analysed[slot] == 0) {
      analysed[slot] = fingerprint;
      ++analysedCount;
      return true;
    }
  }
}

// Messages are formatted (a bad format argument is a finding too) but not
// printed: millions of inputs would flood the log.
int DiscardMessage(const char* format, va_list arguments) {
  char buffer[512];
  // vsnprintf truncates past 511 characters and returns the length the full text would need.
  return std::vsnprintf(buffer, sizeof buffer, format, arguments);
}

std::string MakeScratchDirectory() {
  const char* shm = "/dev/shm";
  const char* tmp = std::getenv("TMPDIR");
  // A writable /dev/shm is preferred, then a non-empty TMPDIR, then /tmp.
  std::string root = access(shm, W_OK) == 0 ? shm : (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  std::string pattern = root + "/oska-fuzz-XXXXXX";
  // mkdtemp replaces the six X characters in place, so the returned path is the filled-in pattern.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern + "/";
}

void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  // A source that cannot be opened or read, or a target that cannot be written, aborts the
  // process.
  if (!in || !out) {
    std::fprintf(stderr, "Cannot copy %s to %s\n", from.c_str(), to.c_str());
    std::abort();
  }
}

void RemoveScratch() {
  const std::string command = "rm -rf '" + scratch + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "Cannot remove %s\n", scratch.c_str());
}

}  // namespace

void Initialize(const char* programPath) {
  LocateProgramDirectory(programPath);
  if (!LoadSpaceGroupTables()) {
    std::fprintf(stderr, "The space-group tables beside %s cannot be read\n", programPath);
    std::abort();
  }
  // OSKA_FUZZ_MESSAGES=1 prints them, to see what an input does on replay.
  const char* show = std::getenv("OSKA_FUZZ_MESSAGES");
  if (show == nullptr || std::strcmp(show, "1") != 0) SetMessageHooks(DiscardMessage, DiscardMessage);
  // One thread: inputs stay quick and the workers of a campaign share the cores.
  omp_set_num_threads(1);
  LimitAvailableMemory(kFuzzMemoryBytes);
  // The table and the scratch folder exist before any input; the removal hook is registered only
  // once the scratch path is set, and the base data set is copied only after that.
  analysed.assign(kFingerprintSlots, 0);
  scratch = MakeScratchDirectory();
  std::atexit(RemoveScratch);
  CopyFile(OSKA_FUZZ_BASE_DATA, BaseDataPath());
}

int FuzzDataSet::WriteResults() {
  // The counter is shared by every FuzzDataSet of the process: calls 8, 16, 24 and so on write the
  // files, and all others return 0.
  static long analyses = 0;
  return ++analyses % kWriteEvery == 0 ? MEMData3D::WriteResults() : 0;
}

void BeginInput() { ElementTable().clear(); }

const std::string& ScratchDirectory() { return scratch; }

std::string BaseDataPath() { return scratch + "base.mem"; }

std::string CopyToScratch(const std::string& from, const std::string& name) {
  CopyFile(from, scratch + name);
  return scratch + name;
}

std::string WriteInput(const std::uint8_t* bytes, std::size_t size, const std::string& name) {
  const std::string path = scratch + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes, 1, size, file) != size || std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

void UseDataFile(MEMData3D& data, const std::string& path, int fileType) {
  data.settings_.dataPath_ = path;
  data.settings_.fileType_ = fileType;
  MakeOutputNames(data.settings_);
}

bool LoadDataSet(MEMData3D& data) {
  if (!data.Load()) return false;
  // A set the reader accepts but that holds no isolated or grouped reflection also counts as
  // refused.
  return data.isolatedCount_ + data.groupedCount_ > 0;
}

std::uint64_t FingerprintOf(const std::uint8_t* bytes, std::size_t size) {
  InputFingerprint fingerprint;
  fingerprint.AddBytes(bytes, size);
  return fingerprint.Value();
}

void AnalyseBriefly(MEMData3D& data, std::uint64_t extraKey) {
  if (!data.HasGrid()) return;
  // The product is taken in long so that large grid sizes cannot overflow int; 12 x 12 x 12 (1728
  // voxels) passes, 13 x 12 x 12 (1872) does not.
  const long voxels = static_cast<long>(data.gridSize_[0]) * data.gridSize_[1] * data.gridSize_[2];
  if (voxels > kMaxFuzzVoxels || data.ReflectionCount() > kMaxFuzzReflections) return;
  MEMSettings& settings = data.settings_;
  // The cycle cap is applied before the fingerprint is taken, so inputs that differ only in a
  // larger cycle limit share one fingerprint.
  settings.maxCycles_ = std::min(settings.maxCycles_, kFuzzCycles);
  data.threadCount_ = 1;
  EngineInputs inputs = EngineInputsOf(data);
  InputFingerprint fingerprint;
  fingerprint.Add(inputs);
  fingerprint.AddSpecies(data);
  fingerprint.Add(extraKey);
  // The fingerprint is recorded even when preparation then fails, so the same values are not
  // prepared again.
  if (!FirstTimeAnalysed(fingerprint.Value())) return;
  if (!data.PrepareAnalysis(std::move(inputs), nullptr, nullptr)) return;
  data.RunAnalysis();
}

}  // namespace oska_fuzz
