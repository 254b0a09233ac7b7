/*
 * Reads the six header lines of a .fos file by position, then hands the rest of the file to
 * ReflectionBlockReader. Each of its three blocks is read only when the one before succeeded. A
 * file that ends during the header stops with the settings read so far. FinishDataFile still runs
 * whenever no header line failed.
 */
#include "dataset/FosFileReader.h"

#include <cstdio>

#include "dataset/ReaderSteps.h"
#include "dataset/ReflectionBlocks.h"
#include "run/LineReading.h"
#include "run/Messages.h"
#include "run/NumberParsing.h"

bool ReadFosFile(MEMData& data, const std::string& path) {
  std::FILE* file = OpenDataFile(path);
  if (file == nullptr) return false;
  char line[kDataLineCapacity] = {};
  ReflectionFormat format;
  format.fos = true;
  format.scio = data.settings_.scio_;
  bool ok = true;
  bool more = true;
  // lineNumber 2 has no case: that line is read and passed over.
  for (int lineNumber = 0; lineNumber <= 5 && ok; ++lineNumber) {
    if (NextDataLine(file, line) == nullptr) {
      more = false;
      break;
    }
    const char* cursor = line;
    switch (lineNumber) {
      case 0:
        data.SetTitle(line);
        break;
      case 1:
        ok = ReadCellLine(data, line);
        break;
      case 3: {
        // N1 N2 N3 number setting; a sixth token is allowed and not used.
        int values[5] = {0, 0, 0, 0, 0};
        int read = 0;
        while (read < 5 && ReadInt(cursor, values[read])) ++read;
        // The setting values pass only when all five numbers were read. The divisions passed are
        // the first three, or as many as were read when fewer.
        ok = TakeGroupAndGrid(data, read >= 5, values[3], values[4], values, read < 3 ? read : 3);
        break;
      }
      case 4: {
        float pq[2] = {0.0f, 0.0f};
        if (ReadFloats(cursor, pq, 2) == 2) {
          if (pq[0] != 0.0f) {
            // The constant is (q/p) squared: p = 2 and q = 0.1 give 0.0025.
            format.intensityConstant = (pq[1] * pq[1]) / (pq[0] * pq[0]);
          } else {
            PrintError("The first number of the uncertainty line is 0; the constant term is left out.\n");
          }
        }
        break;
      }
      case 5: {
        double values[3] = {data.totalScattering_[0], data.totalScattering_[1], 0.0};
        const int read = ReadDoubles(cursor, values, 3);
        data.totalScattering_[0] = values[0];
        data.totalScattering_[1] = values[1];
        // A third value of 0, or none at all, leaves lambda as it was before this file.
        if (read >= 3 && values[2] != 0.0) {
          data.settings_.lambda_ = values[2];
          data.settings_.initialLambda_ = values[2];
        }
        break;
      }
      default:
        break;
    }
  }
  if (ok && more) {
    ReflectionBlockReader blocks(data, file, format);
    if (blocks.ReadIsolated() && blocks.ReadGroups()) blocks.ReadUnobserved();
  }
  std::fclose(file);
  return ok && FinishDataFile(data);
}
