#include "dataset/ReaderSteps.h"

#include "run/InputFile.h"
#include "run/Messages.h"
#include "run/PathOperations.h"
#include "run/TextUtilities.h"

std::FILE* OpenDataFile(const std::string& path) {
  // No Enter wait here: the run ends, and its end waits once.
  return OpenInputFile(path, "rb");
}

bool ReadCellLine(MEMData& data, const char* line) {
  float parameters[6];
  for (int i = 0; i < 6; ++i) parameters[i] = data.cell_.cell_[i];
  // Fixed-column files may end the line early: values not given keep the
  // cell's, and the metric check against the group follows after reading.
  ReadValuesWithEsd(line, parameters, 6);
  if (data.SetCellParameters(parameters)) return true;
  PrintError("The cell parameters %g %g %g %g %g %g describe no unit cell.\n", parameters[0], parameters[1],
             parameters[2], parameters[3], parameters[4], parameters[5]);
  return false;
}

bool TakeGroupAndGrid(MEMData& data, bool haveGroup, int number, int setting, int grid[3], int gridValuesRead) {
  if (haveGroup && data.cell_.SetGroup(number, setting) == 0) {
    PrintError("The space group %d with setting %d is not in the space-group table.\n", number, setting);
    return false;
  }
  for (int k = 0; k < gridValuesRead && k < 3; ++k) {
    if (grid[k] > kMaxGridDivisions) {
      PrintError("The grid %d x %d x %d is too large (at most %d divisions per axis).\n", grid[0], grid[1], grid[2],
                 kMaxGridDivisions);
      return false;
    }
    data.gridSize_[k] = grid[k];
  }
  data.UpdateVoxelVolume();
  return true;
}

bool FinishDataFile(MEMData& data) {
  if (!data.ChooseGridIfMissing()) return false;
  return data.FinishReading();
}
