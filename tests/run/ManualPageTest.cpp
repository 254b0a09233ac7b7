// The installed manual page follows the README: every condition-file keyword
// of the README's table is on it (regenerate with tools/gen_manpage.py).
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace {

TEST(ManualPage, ListsEveryKeywordOfTheReadme) {
  const std::string page = oska_test::ReadTextFile(std::string(OSKA_SOURCE_DIR) + "/doc/oska.1");
  ASSERT_FALSE(page.empty());
  int keywords = 0;
  for (const std::string& keyword : oska_test::ReadmeConditionKeywords()) {
    ++keywords;
    EXPECT_NE(page.find("\\fB" + keyword + "\\fR"), std::string::npos)
        << keyword << " is missing: run /usr/bin/python3 tools/gen_manpage.py";
  }
  EXPECT_GT(keywords, 20);
  EXPECT_NE(page.find(".TH OSKA 1"), std::string::npos);
}

}  // namespace
