#include <gtest/gtest.h>

#include <string>

#include "run/FileType.h"
#include "settings/ConditionFile.h"
#include "support/TestSupport.h"

// The condition files of the shipped examples: each must select its data
// file beside it with the file type and analysis kind that the data need
// (a two-density .mem only works when Mem_file_type follows the data line).
TEST(ExampleConditionFiles, SelectTheirDataFilesWithTheRightType) {
  struct Case {
    const char* condition;
    const char* data;
    int fileType;
    int intensityData;
    const char* title;
  };
  const Case cases[] = {
      {"si/si_fos.oska", "si/si.fos", kFileTypeFos, 0, "Silicon"},
      {"zro2/zro2.oska", "zro2/zro2.mep", kFileTypeMep, 1, "ZrO2"},
      {"tio2/tio2.oska", "tio2/tio2.mem", kFileTypeMemTwoDensities, 0, "TiO2"},
      {"zno/zno.oska", "zno/zno.mem", kFileTypeMem, 0, "ZnO"},
  };
  const std::string examples = std::string(OSKA_SOURCE_DIR) + "/examples/";
  for (const Case& c : cases) {
    MEMSettings settings;
    DataSetHeader header;
    ASSERT_TRUE(ReadConditionFile(examples + c.condition, settings, header)) << c.condition;
    EXPECT_EQ(settings.dataPath_, examples + c.data) << c.condition;
    EXPECT_TRUE(oska_test::FileExists(settings.dataPath_)) << c.condition;
    EXPECT_EQ(settings.fileType_, c.fileType) << c.condition;
    EXPECT_EQ(settings.intensityData_, c.intensityData) << c.condition;
    EXPECT_EQ(header.title_, c.title) << c.condition;
    // Species come from the .mep file itself; listing them here as well would count them twice.
    EXPECT_TRUE(header.speciesSymbols_.empty()) << c.condition;
  }
}
