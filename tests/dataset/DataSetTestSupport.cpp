/*
 * Every helper that builds a data set first calls UseProgramTables, then writes the given text
 * into the scratch directory and points the settings at that path. LoadDataFile adds the Load call
 * under a message capture, while MemFile only assembles text.
 */
#include "DataSetTestSupport.h"

#include <cstdio>

#include "core/SpaceGroupLoader.h"
#include "run/FileType.h"
#include "run/ProgramDirectory.h"

namespace oska_test {

void UseProgramTables() {
  // A function-local static runs its lambda once per process, so repeated calls neither reopen
  // stdin nor reload the tables; the result is kept only to force that single run.
  static const bool ready = [] {
    // Readers that cannot open their file wait for the Enter key.
    std::freopen("/dev/null", "r", stdin);
    LocateProgramDirectory(OSKA_BINARY);
    return LoadSpaceGroupTables();
  }();
  (void)ready;
}

std::unique_ptr<MEMData3D> NewDataSet(const TempDir& dir, const std::string& name, const std::string& text,
                                      bool intensity) {
  UseProgramTables();
  const std::string path = dir.File(name);
  WriteTextFile(path, text);
  auto data = std::make_unique<MEMData3D>();
  data->settings_.dataPath_ = path;
  data->settings_.fileType_ = DetectFileType(path);
  data->settings_.intensityData_ = intensity ? 1 : 0;
  return data;
}

std::unique_ptr<MEMData3D> LoadDataFile(const TempDir& dir, const std::string& name, const std::string& text,
                                        bool& loaded, std::string& messages, bool intensity) {
  auto data = NewDataSet(dir, name, text, intensity);
  MessageCapture capture;
  loaded = data->Load();
  messages = capture.text();
  return data;
}

std::array<int, 3> OwnIndices(const MEMData& data, size_t i) {
  const StructureFactorOSKA* record = data.Reflection(i);
  return {record->indices_[0], record->indices_[1], record->indices_[2]};
}

std::string MemFile(const std::string& cell, const std::string& groupLine, const std::string& totals,
                    const std::string& blocks) {
  return "Test data set\n" + cell + "\nignored line\n" + groupLine + "\n" + totals + "\n" + blocks;
}

}  // namespace oska_test
