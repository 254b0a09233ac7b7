// One data-file reader on the fuzz input, then a short analysis of what it
// accepted. Built once per reader: OSKA_FUZZ_FILE_TYPE is the file-type code
// and OSKA_FUZZ_FILE_NAME the name the input is written under (the readers
// of some types look at the extension).
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "dataset/AlbFileReader.h"
#include "run/FileType.h"
#include "settings/DataSetHeader.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  oska_fuzz::Initialize(*argc > 0 ? (*argv)[0] : nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string path = oska_fuzz::WriteInput(bytes, size, OSKA_FUZZ_FILE_NAME);
  oska_fuzz::BeginInput();
  oska_fuzz::FuzzDataSet data;
  oska_fuzz::UseDataFile(data, path, OSKA_FUZZ_FILE_TYPE);
#ifdef OSKA_FUZZ_SILICON_HEADER
  // .hkl and .ffo files carry no cell: a condition file gives one, here silicon's.
  DataSetHeader header;
  header.cell_ = {{5.4309f, 5.4309f, 5.4309f, 90.0f, 90.0f, 90.0f}};
  header.spaceGroupNumber_ = 227;
  header.spaceGroupSetting_ = 2;
  header.speciesSymbols_ = {"Si"};
  header.speciesCounts_ = {8.0};
  data.ApplyHeader(header);
#endif
  // A file without a grid gets one from this voxel spacing: coarse, so that
  // the grid reflections of a large cell do not cost seconds an input.
  data.settings_.resolution_ = oska_fuzz::kFuzzResolution;
  // A job file on the command line passes its start step first, as in a run.
  if (OSKA_FUZZ_FILE_TYPE == kFileTypeAlbJob) StartAlbFile(data, path);
  if (oska_fuzz::LoadDataSet(data)) oska_fuzz::AnalyseBriefly(data);
  return 0;
}
