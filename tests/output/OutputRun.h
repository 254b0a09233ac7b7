// A data set and a prepared engine on one of the engine tests' data sets,
// with the output paths in a scratch directory. The engine writes the result
// files through the write sequence whenever its analysis closes.
#pragma once

#include <cstdio>
#include <string>

#include "dataset/MEMData3D.h"
#include "engine/EngineState.h"
#include "engine/EngineTestData.h"
#include "support/TestSupport.h"

namespace output_test {

struct RunOptions {
  int groupNumber = 1;     // table entry of the working cell (report and grid check)
  int ownGroupNumber = 0;  // table entry of the second cell; 0: none
  int threads = 3;
  void (*adjust)(MEMSettings&) = nullptr;
};

class OutputRun {
public:
  OutputRun(const engine_test::DataSetRecipe& recipe, const RunOptions& options);
  // Prepares the engine (console output captured into output_); false when
  // the engine refused the data.
  bool Prepare();
  // Runs the analysis, which ends with the write sequence.
  void Run();

  std::string File(const std::string& name) const { return dir_.File(name); }

  oska_test::TempDir dir_;
  engine_test::DataSetRecipe recipe_;
  RunOptions options_;
  MEMData3D data_;
  MEMData3D& engine_{data_};  // the data set object is the engine
  std::string output_;
};

// Loads the space-group and element tables from the source tree once.
void LoadTables();

// LoadTables, with the program directory set to the built program's (whose
// folder holds the tables a run writes beside its results); once. True.
bool LoadTablesForWholeRuns();

// Reads a whole file as bytes ("" when it cannot be opened).
std::string ReadBytes(const std::string& path);

// Little-endian 32-bit word at a byte offset of `bytes`.
int WordAt(const std::string& bytes, size_t offset);
float FloatAt(const std::string& bytes, size_t offset);

// Standard input replaced by an empty stream, so the Enter waits return at once.
void EmptyStandardInput();

}  // namespace output_test
