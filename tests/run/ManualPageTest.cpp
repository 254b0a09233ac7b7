// The installed manual page follows the README: every condition-file keyword
// of the README's table is on it (regenerate with tools/gen_manpage.py).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/TestSupport.h"

namespace {

TEST(ManualPage, ListsEveryKeywordOfTheReadme) {
  const std::string readme = oska_test::ReadTextFile(std::string(OSKA_SOURCE_DIR) + "/README.md");
  const std::string page = oska_test::ReadTextFile(std::string(OSKA_SOURCE_DIR) + "/doc/oska.1");
  ASSERT_FALSE(page.empty());
  const size_t start = readme.find("\n## Condition file");
  ASSERT_NE(start, std::string::npos);
  const std::string section = readme.substr(start, readme.find("\n## ", start + 1) - start);
  const std::regex row("\n\\| `([a-z_0-9]+)` \\|");
  int keywords = 0;
  for (auto it = std::sregex_iterator(section.begin(), section.end(), row); it != std::sregex_iterator(); ++it) {
    ++keywords;
    EXPECT_NE(page.find("\\fB" + (*it)[1].str() + "\\fR"), std::string::npos)
        << (*it)[1] << " is missing: run /usr/bin/python3 tools/gen_manpage.py";
  }
  EXPECT_GT(keywords, 20);
  EXPECT_NE(page.find(".TH OSKA 1"), std::string::npos);
}

}  // namespace
