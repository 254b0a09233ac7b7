// Load: the reader of the data file's type, then the symmetry numbers and,
// for intensity data, the Wilson scaling.
#include <cstring>

#include "chemistry/ElementTable.h"
#include "dataset/AlbFileReader.h"
#include "dataset/BayMEMFileReader.h"
#include "dataset/FcfFileReader.h"
#include "dataset/FfoFileReader.h"
#include "dataset/FosFileReader.h"
#include "dataset/HklFileReader.h"
#include "dataset/MEMData3D.h"
#include "dataset/MemFileReader.h"
#include "dataset/WilsonScaling.h"
#include "run/FileType.h"
#include "run/Messages.h"
#include "run/ProgramDirectory.h"

namespace {

int LatticePointsOf(const UnitCell& cell) {
  switch (cell.symbol_[0]) {
    case 'I':
    case 'A':
    case 'B':
    case 'C':
      return 2;
    case 'F':
      return 4;
    case 'R':
      return cell.setting_ == 1 ? 3 : 1;
    default:
      return 1;
  }
}

}  // namespace

bool MEMData3D::Load() {
  MEMSettings& settings = settings_;
  bool read = false;
  switch (settings.fileType_) {
    case kFileTypeAlbJob: {
      const std::string jobPath = settings.dataPath_;
      LoadElementTable(ProgramDirectory());
      if (!ReadAlbFile(*this, jobPath)) return false;
      if (settings.fileType_ == kFileTypeAlbJob) {
        // Following a job file that names another job file (or none) could
        // go round in circles, and there would be no data to analyse.
        PrintError("The job file names no reflection file that can be read:\n%s\n", jobPath.c_str());
        return false;
      }
      return Load();
    }
    case kFileTypeMem:
    case kFileTypeMemTwoDensities:
      read = ReadMemFile(*this, settings.dataPath_);
      break;
    case kFileTypeFos:
      read = ReadFosFile(*this, settings.dataPath_);
      break;
    case kFileTypeFcf:
      read = ReadFcfFile(*this, settings.dataPath_);
      break;
    case kFileTypeBayMem:
      read = ReadBayMEMFile(*this, settings.dataPath_);
      break;
    case kFileTypeMep:
      settings.intensityData_ = 1;
      read = ReadMemFile(*this, settings.dataPath_);
      break;
    case kFileTypeFfo:
      read = ReadFfoFile(*this, settings.dataPath_);
      break;
    case kFileTypeHkl:
      read = ReadHklFile(*this, settings.dataPath_);
      break;
    default:
      read = false;
      break;
  }
  if (!read) return false;
  char grid[160];
  DescribeGridChoice(*this, grid, sizeof grid);
  PrintMessage("%s", grid);

  if (cell_.centrosymmetric_ != 0) {
    centricity_ = kCentrosymmetric;
    for (size_t i = 0; i < reflections_.size(); ++i) Reflection(i)->fObs_[1] = 0.0;
  }
  latticePoints_ = LatticePointsOf(cell_);
  // Intensity data take the cell's electrons from the species in the Wilson
  // scaling below; amplitudes need F(000) itself.
  if (settings.intensityData_ != 1) TotalScatteringFromSpecies(*this);

  if (settings.intensityData_ == 1 && settings.fileType_ != kFileTypeMem &&
      settings.fileType_ != kFileTypeMemTwoDensities) {
    WilsonScaling(*this);
    PrintMessage("scale=%f, Biso=%f Opt=%d cycle=%d q=%f\n", settings.scale_, settings.bIso_, settings.algorithm_,
                 settings.maxCycles_, totalScattering_[0]);
  }
  return true;
}
