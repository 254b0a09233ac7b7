// The installed manual page follows the README: every condition-file keyword
// of the README's table is on it (regenerate with tools/gen_manpage.py).
#include <gtest/gtest.h>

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
  // Table rows of the section start with "| `keyword` |".
  int keywords = 0;
  const std::string rowStart = "\n| `";
  for (size_t at = section.find(rowStart); at != std::string::npos; at = section.find(rowStart, at + 1)) {
    const size_t first = at + rowStart.size(), end = section.find('`', first);
    const std::string keyword = section.substr(first, end - first);
    if (end == std::string::npos) break;
    if (section.compare(end, 3, "` |") != 0) continue;
    ++keywords;
    EXPECT_NE(page.find("\\fB" + keyword + "\\fR"), std::string::npos)
        << keyword << " is missing: run /usr/bin/python3 tools/gen_manpage.py";
  }
  EXPECT_GT(keywords, 20);
  EXPECT_NE(page.find(".TH OSKA 1"), std::string::npos);
}

}  // namespace
