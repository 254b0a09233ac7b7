// The density analysis of `oska NAME.pgrid [MODEL.cif]` on the fuzz input:
// the input is the .pgrid file (OSKA_FUZZ_MODEL=0), or the structure model
// that names the maxima of a small reference density (OSKA_FUZZ_MODEL=1),
// where the model's cell is compared with the density's.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "analysis/DensityAnalysis.h"
#include "analysis/DensityGridReader.h"

namespace {

// Larger grids are only read: the bond searches of a noisy one cost a
// tenth of a second an input.
constexpr std::size_t kMaxAnalysedVoxels = 12 * 12 * 12;

std::string referenceDensity;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  oska_fuzz::Initialize(*argc > 0 ? (*argv)[0] : nullptr);
  referenceDensity = oska_fuzz::CopyToScratch(OSKA_FUZZ_REFERENCE_DENSITY, "reference.pgrid");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  oska_fuzz::BeginInput();
  const std::string input = oska_fuzz::WriteInput(bytes, size, OSKA_FUZZ_FILE_NAME);
  if (OSKA_FUZZ_MODEL != 0) {
    AnalyseDensityFile(referenceDensity, input);
    return 0;
  }
  DensityGridFile file;
  std::string problem;
  if (ReadDensityGridFile(input, file, problem) && file.first.Count() <= kMaxAnalysedVoxels)
    AnalyseDensityFile(input, "");
  return 0;
}
