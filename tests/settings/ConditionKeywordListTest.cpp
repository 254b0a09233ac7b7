// The list of condition-file keywords (what the Python module accepts as
// keyword arguments) against the README's keyword table, and condition
// text read from a stream with its later lines overriding earlier ones.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "settings/ConditionFile.h"
#include "support/TestSupport.h"

namespace {

TEST(ConditionKeywordList, KnowsEveryKeywordOfTheReadmeAndNoOther) {
  int keywords = 0;
  for (std::string keyword : oska_test::ReadmeConditionKeywords()) {
    keyword = keyword.substr(0, keyword.find(' '));
    for (char& c : keyword) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ++keywords;
    EXPECT_TRUE(IsConditionKeyword(keyword)) << keyword;
  }
  EXPECT_GT(keywords, 20);
  for (const char* unknown : {"", "max_cycle", "datafile", "#", "Max_Cycles"})
    EXPECT_FALSE(IsConditionKeyword(unknown)) << unknown;
}

TEST(ConditionKeywordList, LaterLinesOfAStreamOverrideEarlierOnes) {
  oska_test::TempDir scratch;
  const std::string folder = scratch.path();
  oska_test::WriteTextFile(folder + "/si.mem", "");
  std::string text = "data si.mem\nmax_cycles 100\nlambda 0.5\nmax_cycles 7\n";
  using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
  FileHandle file(fmemopen(text.data(), text.size(), "r"), &std::fclose);
  ASSERT_TRUE(file);
  MEMSettings settings;
  DataSetHeader header;
  ASSERT_TRUE(ReadConditionLines(file.get(), folder + "/run.oska", settings, header));
  EXPECT_EQ(settings.maxCycles_, 7);
  EXPECT_DOUBLE_EQ(settings.lambda_, 0.5);
  EXPECT_EQ(settings.dataPath_, folder + "/si.mem");
}

}  // namespace
