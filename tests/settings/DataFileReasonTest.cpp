// A condition or preferences file whose data line names no usable data file
// ends with the reason, not only with the path of the settings file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "run/TestMessageCapture.h"
#include "settings/ConditionFile.h"
#include "settings/PreferencesFile.h"
#include "support/TestSupport.h"

using oska_test::TempDir;
using oska_test::WriteTextFile;

// Each data line is given to both readers, which must refuse it and end their message with the
// same reason.
TEST(NamedDataFile, UnusableOnesAreRefusedWithTheirReason) {
  TempDir dir;
  // The folders exist so the checks can see them: "folder" has no extension, while "folder.mem"
  // looks like a data file.
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.File("folder.mem").c_str(), 0700), 0);
  // other.prf is a well-formed preferences file, so it is refused only for being one.
  WriteTextFile(dir.File("other.prf"), "$PREFERENCES\nx.mem\n");
  // 130 letters plus ".mem" make 134 characters, more than the 119 a preferences line holds, so
  // the cut drops the extension.
  const std::string longName = std::string(130, 'n') + ".mem";
  struct Case {
    const char* name;
    std::string dataName;
    const char* reason;
  };
  const Case cases[] = {
      {"no extension", "x", "its name has no extension to tell its format"},
      {"a folder without extension", "folder", "its name has no extension"},
      {"a folder named like a data file", "folder.mem", "it is a folder"},
      {"a device", "/dev/null", "its name has no extension"},
      {"another preferences file", "other.prf", "it is a condition or preferences file itself"},
      {"a condition file", "x.oska", "it is a condition or preferences file itself"},
      {"a foreign extension", "x.txt", "its extension names no format the program reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same c.oska is overwritten by each case.
    const std::string conditionPath = dir.File("c.oska");
    WriteTextFile(conditionPath, "data " + c.dataName + "\n");
    MEMSettings settings;
    DataSetHeader header;
    oska_test::MessageCapture capture;
    EXPECT_FALSE(ReadConditionFile(conditionPath, settings, header));
    // Searched as a substring, so the message may carry more text around the reason.
    EXPECT_NE(capture.text().find("The data file named in " + conditionPath + " cannot be used: " + c.reason),
              std::string::npos)
        << capture.text();

    const std::string preferencesPath = dir.File("p.prf");
    // The preferences form puts the data name on the line right after the header.
    WriteTextFile(preferencesPath, "$PREFERENCES\n" + c.dataName + "\n");
    MEMSettings fromPreferences;
    oska_test::MessageCapture preferencesCapture;
    EXPECT_FALSE(ReadPreferencesFile(preferencesPath, fromPreferences));
    EXPECT_NE(preferencesCapture.text().find("The data file named in " + preferencesPath +
                                             " cannot be used: " + c.reason),
              std::string::npos)
        << preferencesCapture.text();
  }
  // A preferences line holds 119 characters: a longer name loses its extension.
  WriteTextFile(dir.File("cut.prf"), "$PREFERENCES\n" + longName + "\n");
  MEMSettings settings;
  oska_test::MessageCapture capture;
  // The cut name reaches the reader without ".mem" and is refused with the line-length message.
  EXPECT_FALSE(ReadPreferencesFile(dir.File("cut.prf"), settings));
  EXPECT_NE(capture.text().find("The name fills the 119 characters a line of a preferences file holds"),
            std::string::npos)
      << capture.text();
}
