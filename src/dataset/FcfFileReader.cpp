/*
 * Reads a CIF reflection file in one pass. FcfScan walks the lines, skips text fields, and hands
 * each loop to the symmetry reader or the reflection reader. Outside loops it picks up the cell
 * and F(000) tags. The cell is held in local copies and written to data_ only in Finish, after
 * every line is read, so cell tags anywhere in the file count. ReadFcfFile closes the file between
 * ReadAll and Finish, and calls Finish only when ReadAll succeeds.
 */
#include "dataset/FcfFileReader.h"

#include <cstdio>
#include <cstring>

#include "dataset/CifLoop.h"
#include "dataset/FcfReflectionLoop.h"
#include "dataset/FcfSymmetryLoop.h"
#include "dataset/ReaderSteps.h"
#include "run/Messages.h"
#include "run/NumberParsing.h"
#include "run/TextUtilities.h"

namespace {

constexpr int kFcfMaxLineLength = 149;
const char* const kCellTags[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                  "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};

class FcfScan {
public:
  // Seeding from data's cell means a file that gives only some of the six cell tags keeps the
  // earlier values for the rest.
  FcfScan(MEMData& data, std::FILE* file) : data_(data), lines_(file, kFcfMaxLineLength, "#"), reflections_(data) {
    for (int i = 0; i < 6; ++i) {
      cell_[i] = data.cell_.cell_[i];
      cellSigma_[i] = data.cell_.cellSigma_[i];
    }
  }

  // Reads the whole file; false when a reflection loop cannot be used.
  bool ReadAll() {
    char* line = lines_.Next();
    while (line != nullptr) {
      if (line[0] == ';') {
        line = SkipTextField();
        continue;
      }
      const std::string word = NormalizedTag(FirstWord(line));
      if (word == "loop_") {
        if (!ReadLoop(line)) return false;
        continue;  // the line that ended the loop is examined next
      }
      TakeTag(word, line);
      line = lines_.Next();
    }
    return true;
  }

  // The cell, the blocks and FinishReading.
  bool Finish() {
    lines_.ReportDamaged();
    reflections_.Report();
    if (cellRead_) {
      if (!data_.SetCellParameters(cell_)) {
        PrintError("The cell parameters %g %g %g %g %g %g describe no unit cell.\n", cell_[0], cell_[1], cell_[2],
                   cell_[3], cell_[4], cell_[5]);
        return false;
      }
      for (int i = 0; i < 6; ++i) data_.cell_.cellSigma_[i] = cellSigma_[i];
    }
    // The observed count is stored before the unobserved records are appended behind the observed
    // ones in data_.reflections_.
    data_.isolatedCount_ = reflections_.observedCount();
    data_.unobservedCount_ = static_cast<int>(reflections_.unobserved().size());
    data_.reflections_.append(reflections_.unobserved());
    return FinishDataFile(data_);
  }

private:
  // A text field runs from a line starting with ";" to the next such line.
  char* SkipTextField() {
    for (char* line = lines_.Next(); line != nullptr; line = lines_.Next()) {
      // The closing ';' line is consumed too, and the line after it is returned for ReadAll to
      // examine.
      if (line[0] == ';') return lines_.Next();
    }
    return nullptr;
  }

  void TakeTag(const std::string& tag, const char* line) {
    if (tag.empty() || tag[0] != '_') return;
    // Steps past the tag word so that `after` points at the blanks before its value.
    const char* after = line;
    while (*after == ' ' || *after == '\t') ++after;
    while (*after != '\0' && *after != ' ' && *after != '\t') ++after;
    if (tag == "_exptl_crystal_f_000") {
      ReadDoubles(after, data_.totalScattering_, 2);
      return;
    }
    for (int i = 0; i < 6; ++i) {
      // cellRead_ turns true once any one of the six values parses. Finish then sets the whole
      // cell from the mix of read and seeded values.
      if (tag == kCellTags[i] && ParseValueEsd(after, cell_[i], cellSigma_[i])) cellRead_ = true;
    }
  }

  // Reads one loop from its "loop_" line; `line` becomes the line after it.
  bool ReadLoop(char*& line) {
    CifLoopHeader header;
    line = ReadLoopHeader(lines_, line, header);
    if (IsSymmetryLoop(header)) {
      bool refused = false;
      line = ReadSymmetryLoop(lines_, header, line, data_, refused);
      return !refused;
    } else if (FcfReflectionLoop::IsReflectionLoop(header)) {
      return reflections_.Read(lines_, header, line);
    } else {
      line = SkipLoopRows(lines_, line);
    }
    return true;
  }

  MEMData& data_;
  ReflectionFileLines lines_;
  FcfReflectionLoop reflections_;
  float cell_[6];
  float cellSigma_[6];
  bool cellRead_ = false;
};

}  // namespace

bool ReadFcfFile(MEMData& data, const std::string& path) {
  std::FILE* file = OpenDataFile(path);
  if (file == nullptr) return false;
  FcfScan scan(data, file);
  const bool read = scan.ReadAll();
  std::fclose(file);
  // A refused loop makes ReadAll false, so Finish never runs and no cell or reflection count is
  // written.
  return read && scan.Finish();
}
