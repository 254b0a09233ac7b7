/*
 * Shared fixtures for the output tests: loading the space-group and element tables once, building
 * a data set whose own object is the engine, running it with console text captured, and reading
 * result files back as bytes. The constructor fills settings, cell, groups and grid. Prepare must
 * succeed before Run, and each appends its captured text to output_. WordAt and FloatAt decode
 * little-endian values from bytes that ReadBytes returned.
 */
#include "OutputRun.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "chemistry/ElementTable.h"
#include "core/SpaceGroupLoader.h"
#include "core/SpaceGroupTable.h"
#include "run/ProgramDirectory.h"
#include "run/TestMessageCapture.h"
#include "settings/OutputNames.h"

namespace output_test {

void LoadTables() {
  static const bool loaded = [] {
    // The space-group tables are loaded only when setting 1 of group 1 is still empty, so tables
    // already loaded are kept. The element table is loaded in every case.
    const bool groups = !SpaceGroups().Settings(1).empty() || LoadSpaceGroupTables(OSKA_DATA_DIR "/");
    return LoadElementTable(OSKA_DATA_DIR "/") && groups;
  }();
  (void)loaded;
}

bool LoadTablesForWholeRuns() {
  static const bool loaded = [] {
    // Sets the program directory before the tables load. The static makes this happen once per
    // process.
    LocateProgramDirectory(OSKA_BINARY);
    LoadTables();
    return true;
  }();
  return loaded;
}

OutputRun::OutputRun(const engine_test::DataSetRecipe& recipe, const RunOptions& options)
    : recipe_(recipe), options_(options) {
  LoadTables();
  MEMSettings& s = data_.settings_;
  engine_test::DefaultSettings(s);
  s.dataPath_ = dir_.File("sample.mem");
  MakeOutputNames(s);
  // Runs after MakeOutputNames, so a test's adjust can override both the defaults and the derived
  // output paths.
  if (options.adjust != nullptr) options.adjust(s);
  data_.SetTitle("Output test data set");
  float cell[6];
  for (int k = 0; k < 6; ++k) cell[k] = static_cast<float>(recipe.cell[k]);
  // Straight into the cell: tests of the engine's own guards use cells
  // smaller than any data file may give.
  data_.cell_.SetCellParameters(cell);
  // The working cell's operators are rebuilt only when a group other than entry 1 is asked for.
  if (options.groupNumber != 1) {
    data_.cell_.SetGroup(options.groupNumber, 1);
    data_.cell_.BuildOperators();
  }
  // An ownGroupNumber of 0 leaves the second cell untouched.
  if (options.ownGroupNumber != 0) {
    data_.ownGroupCell_.SetGroup(options.ownGroupNumber, 1);
    data_.ownGroupCell_.BuildOperators();
  }
  for (int k = 0; k < 3; ++k) data_.gridSize_[k] = recipe.grid[k];
  // The voxel volume comes from the cell and the grid, so it must follow both.
  data_.UpdateVoxelVolume();
}

bool OutputRun::Prepare() {
  EngineInputs inputs = engine_test::MakeInputs(recipe_, &data_.settings_, options_.threads);
  inputs.title = data_.title_;
  // The reviewed reports were made with pocketfft, which every build has:
  // an L-BFGS run's path follows the last bits of each transform, and FFTW
  // rounds differently (the L-BFGS report would end two cycles later).
  engine_.transformLibrary_ = TransformLibrary::kPocketfft;
  oska_test::MessageCapture capture;
  const bool prepared = engine_.PrepareAnalysis(std::move(inputs), nullptr, nullptr);
  output_ += capture.text();
  return prepared;
}

void OutputRun::Run() {
  oska_test::MessageCapture capture;
  engine_.RunAnalysis();
  output_ += capture.text();
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int WordAt(const std::string& bytes, size_t offset) {
  unsigned v = 0;
  // Walks from byte offset+3 down to offset, so the byte at offset lands lowest: 01 00 00 00 gives
  // 1. at() throws when fewer than four bytes remain.
  for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + static_cast<size_t>(b)));
  return static_cast<int>(v);
}

float FloatAt(const std::string& bytes, size_t offset) {
  // The same 32 bits are copied into a float rather than converted, so 00 00 80 3F reads as 1.0f.
  const unsigned v = static_cast<unsigned>(WordAt(bytes, offset));
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

void EmptyStandardInput() {
  // Reopened once per process. A failed reopen is ignored.
  static const bool done = std::freopen("/dev/null", "r", stdin) != nullptr;
  (void)done;
}

}  // namespace output_test
