// A density file (.pgrid) on the fuzz input, read as the restart densities
// or (OSKA_FUZZ_PRIOR) as the prior of a short analysis of the reference
// data set.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "output/OutputPaths.h"
#include "run/FileType.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  oska_fuzz::Initialize(*argc > 0 ? (*argv)[0] : nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  oska_fuzz::BeginInput();
  oska_fuzz::FuzzDataSet data;
  oska_fuzz::UseDataFile(data, oska_fuzz::BaseDataPath(), kFileTypeMem);
  MEMSettings& settings = data.settings_;
  const bool prior = OSKA_FUZZ_PRIOR != 0;
  const std::string target = prior ? PriorDensityPath(settings.pgridPath_) : settings.pgridPath_;
  const std::string name = target.substr(oska_fuzz::ScratchDirectory().size());
  oska_fuzz::WriteInput(bytes, size, name);
  settings.usePrior_ = prior ? 1 : 0;
  settings.restart_ = prior ? 0 : 1;
  // The density file is read during preparation: its bytes tell inputs apart.
  if (oska_fuzz::LoadDataSet(data)) oska_fuzz::AnalyseBriefly(data, oska_fuzz::FingerprintOf(bytes, size));
  return 0;
}
