#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "run/ProgramDirectory.h"
#include "settings/ConditionFile.h"
#include "support/TestSupport.h"

using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

// Sets an environment variable for the lifetime of the object.
class ScopedEnvironment {
public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    hadValue_ = old != nullptr;
    if (old) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (hadValue_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

private:
  const char* name_;
  std::string old_;
  bool hadValue_ = false;
};

}  // namespace

TEST(LocateProgramDirectory, FromADirectoryInTheInvocationName) {
  TempDir dir;
  WriteTextFile(dir.File("oska-tool"), "");
  EXPECT_TRUE(LocateProgramDirectory(dir.File("oska-tool").c_str()));
  EXPECT_EQ(ProgramDirectory(), dir.path() + "/");
}

TEST(LocateProgramDirectory, SearchesPathWhenStartedWithoutADirectory) {
  TempDir dir;
  WriteTextFile(dir.File("oska-tool"), "");
  ASSERT_EQ(system(("mkdir -p '" + dir.File("first") + "'").c_str()), 0);
  // Empty entries and entries without the file are passed over; ";" separates too.
  ScopedEnvironment path("PATH", "::" + dir.File("first") + ";/nonexistent_oska_dir:" + dir.path() + "/");
  EXPECT_TRUE(LocateProgramDirectory("oska-tool"));
  EXPECT_EQ(ProgramDirectory(), dir.path() + "/");
}

// A locale whose decimal point is a comma: an installed one, or one built
// into a scratch directory when the locale sources are there.
class DecimalCommaLocale : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"})
      if (std::setlocale(LC_NUMERIC, name)) return;
    if (std::system(
            ("localedef -i de_DE -f UTF-8 '" + scratch_.File("de_DE.UTF-8") + "' >/dev/null 2>&1").c_str()) == 0) {
      locales_.reset(new ScopedEnvironment("LOCPATH", scratch_.path()));
      if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return;
    }
    GTEST_SKIP() << "no locale with a decimal comma available";
  }
  void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }

  TempDir scratch_;
  std::unique_ptr<ScopedEnvironment> locales_;
};

TEST_F(DecimalCommaLocale, NumbersAreReadWithAPointAfterTheCheck) {
  ASSERT_LT(std::strtod("1.9", nullptr), 1.5);  // the locale really reads a comma
  CheckDecimalPoint();
  EXPECT_EQ(std::strtod("1.9", nullptr), 1.9);

  TempDir dir;
  WriteTextFile(dir.File("c.oska"), "data si.mem\nlambda 0.5\nscale_sigma 2\n");
  MEMSettings settings;
  DataSetHeader header;
  ASSERT_TRUE(ReadConditionFile(dir.File("c.oska"), settings, header));
  EXPECT_EQ(settings.lambda_, 0.5);
  EXPECT_EQ(settings.scio_, 0.25f);
}
