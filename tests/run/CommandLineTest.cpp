// The options of the command line, served before any file is looked at.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run/CommandLine.h"
#include "support/TestName.h"
#include "support/TestSupport.h"

using oska_test::RunOska;
using oska_test::TempDir;

namespace {

// One argument given alone to the program, the status it must exit with, and texts that must each
// appear somewhere in its output; each is found on its own, so their order is not checked.
struct OptionCase {
  const char* argument;
  int exitStatus;
  std::vector<const char*> mustContain;
};

// An empty fixture, so that TEST_P can hand each OptionCase to the test through GetParam.
class CommandLineOption : public ::testing::TestWithParam<OptionCase> {};

// The program run as a user would: no Enter wait, no analysis, the status.
TEST_P(CommandLineOption, AnswersWithoutWaitingOrAnalysing) {
  const OptionCase& c = GetParam();
  // A fresh scratch directory is the working directory, so nothing left by another test is in
  // reach of the run.
  TempDir dir;
  const auto result = RunOska(c.argument, dir.path(), "");
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
  for (const char* text : c.mustContain)
    EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
  // No "Press Enter" shows the program did not wait for a key, and no "CYCLE" shows that no
  // analysis ran before it answered.
  EXPECT_EQ(result.output.find("Press Enter"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("CYCLE"), std::string::npos);
}

// Test names come from TestNameOf applied to the argument, because gtest accepts only letters,
// digits and underscores in names and texts such as "--help" have dashes.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineOption,
    ::testing::Values(
        OptionCase{"--help",
                   0,
                   {"Usage: oska [--help | --version | [--verbose] FILE]\n", ".oska", "map_format", "prior_model",
                    "analysis_section", ".pgrid", "elements.ini", "asfdc", "directory of the executable"}},
        OptionCase{"-h", 0, {"Usage: oska", "use_prior"}},
        OptionCase{"--version", 0, {"oska 0.1.0", "OpenBLAS", "OpenMP", "gemmi 0.5.7"}},
        OptionCase{"-V", 0, {"oska 0.1.0"}},
        OptionCase{"--bogus",
                   1,
                   {"oska: unknown option '--bogus'\nUsage: oska [--help | --version | [--verbose] FILE]\n"}},
        OptionCase{"-x", 1, {"unknown option '-x'"}}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return oska_test::TestNameOf(info.param.argument); });

// The data-table directory printed by --help is the executable's.
TEST(CommandLine, HelpNamesTheDirectoryOfTheExecutable) {
  TempDir dir;
  const auto result = RunOska("--help", dir.path(), "");
  std::string binary = OSKA_BINARY;
  // Keeps everything up to and including the last '/', e.g. "/build/oska" gives "/build/"; with no
  // '/' rfind gives npos, npos + 1 wraps to 0, and the directory is empty.
  const std::string directory = binary.substr(0, binary.rfind('/') + 1);
  // The directory must stand on a line of its own, indented by two spaces.
  EXPECT_NE(result.output.find("\n  " + directory + "\n"), std::string::npos) << result.output;
}

struct ArgumentsCase {
  const char* name;
  std::vector<const char*> arguments;
  CommandLineAction action;
};

class CommandLineArguments : public ::testing::TestWithParam<ArgumentsCase> {};

// Options anywhere on the line count; a lone "-" and plain names are files.
TEST_P(CommandLineArguments, AreSortedIntoRunOrOption) {
  const ArgumentsCase& c = GetParam();
  std::vector<char*> argv;
  // The literals are const, but argv needs char*, so writable copies are made; argv points into
  // storage, which must outlive the call.
  std::vector<std::string> storage(c.arguments.begin(), c.arguments.end());
  argv.reserve(storage.size());
  for (std::string& s : storage) argv.push_back(&s[0]);
  // Temporary files stand in for standard output and standard error; after the call, ftell shows
  // whether anything was written to either.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  EXPECT_EQ(HandleCommandLineOptions(static_cast<int>(argv.size()), argv.data(), out, err), c.action);
  // Each action writes to at most one stream: kExitSuccess only to out, kExitFailure only to err,
  // and kRun to neither.
  const bool printed = std::ftell(out) > 0, complained = std::ftell(err) > 0;
  EXPECT_EQ(printed, c.action == CommandLineAction::kExitSuccess);
  EXPECT_EQ(complained, c.action == CommandLineAction::kExitFailure);
  std::fclose(out);
  std::fclose(err);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineArguments,
    ::testing::Values(
        ArgumentsCase{"NoArgument", {"oska"}, CommandLineAction::kRun},
        ArgumentsCase{"ConditionFile", {"oska", "si.oska"}, CommandLineAction::kRun},
        ArgumentsCase{"LoneDashIsAFile", {"oska", "-"}, CommandLineAction::kRun},
        ArgumentsCase{"VersionAfterAFile", {"oska", "si.oska", "--version"}, CommandLineAction::kExitSuccess},
        ArgumentsCase{"HelpBeforeAnUnknownOption", {"oska", "--help", "--bogus"}, CommandLineAction::kExitSuccess},
        ArgumentsCase{"UnknownOptionAfterAFile", {"oska", "si.oska", "--bogus"}, CommandLineAction::kExitFailure},
        ArgumentsCase{"OptionWithASuffix", {"oska", "--helpme"}, CommandLineAction::kExitFailure},
        ArgumentsCase{"VerboseBeforeAFile", {"oska", "--verbose", "si.oska"}, CommandLineAction::kRun},
        ArgumentsCase{"ShortVerboseAfterAFile", {"oska", "si.oska", "-v"}, CommandLineAction::kRun}),
    [](const ::testing::TestParamInfo<ArgumentsCase>& info) { return std::string(info.param.name); });

// --verbose is no file: the file is the first other argument.
TEST(CommandLine, VerboseIsSetApartFromTheFile) {
  struct Case {
    std::vector<std::string> arguments;
    bool verbose;
    const char* file;
  };
  // The last case shows that a lone "-v" asks for verbose output and leaves no file.
  const Case cases[] = {{{"oska"}, false, nullptr},
                        {{"oska", "si.oska"}, false, "si.oska"},
                        {{"oska", "--verbose", "si.oska"}, true, "si.oska"},
                        {{"oska", "si.oska", "-v"}, true, "si.oska"},
                        {{"oska", "-v"}, true, nullptr}};
  // Each Case is copied so that its strings can give the char* pointers argv needs; the elements
  // of the const array cannot.
  for (Case c : cases) {
    std::vector<char*> argv;
    for (std::string& a : c.arguments) argv.push_back(&a[0]);
    const int argc = static_cast<int>(argv.size());
    EXPECT_EQ(VerboseRequested(argc, argv.data()), c.verbose);
    const char* file = FileArgument(argc, argv.data());
    // A null result is turned into "(none)", so both sides are compared as strings and never as a
    // null pointer.
    EXPECT_EQ(file == nullptr ? std::string("(none)") : std::string(file), c.file ? c.file : "(none)");
  }
}

}  // namespace
