// A settings file (condition file or preferences file) on the fuzz input;
// the settings it yields then analyse the reference data set, so that values
// the reader lets through but the engine cannot use are found too.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "run/FileType.h"
#include "settings/ConditionFile.h"
#include "settings/DataSetHeader.h"
#include "settings/PreferencesFile.h"

namespace {

bool ReadSettingsFile(const std::string& path, MEMData3D& data) {
  if (OSKA_FUZZ_FILE_TYPE == kFileTypePreferences) return ReadPreferencesFile(path, data.settings_);
  DataSetHeader header;
  if (!ReadConditionFile(path, data.settings_, header)) return false;
  data.ApplyHeader(header);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  oska_fuzz::Initialize(*argc > 0 ? (*argv)[0] : nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string path = oska_fuzz::WriteInput(bytes, size, OSKA_FUZZ_FILE_NAME);
  oska_fuzz::BeginInput();
  oska_fuzz::FuzzDataSet data;
  data.settings_.workDir_ = oska_fuzz::ScratchDirectory();
  if (!ReadSettingsFile(path, data)) return 0;
  // Whatever data file the settings name, the reference set is analysed:
  // the readers have targets of their own.
  oska_fuzz::UseDataFile(data, oska_fuzz::BaseDataPath(), kFileTypeMem);
  if (oska_fuzz::LoadDataSet(data)) oska_fuzz::AnalyseBriefly(data);
  return 0;
}
