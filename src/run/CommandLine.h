// Options of the command line (--help, --version), handled before the
// argument is taken as the file to analyse.
#pragma once

#include <cstdio>

enum class CommandLineAction {
  kRun,          // no option: go on with the file argument (or none)
  kExitSuccess,  // an option was served (help or version text printed)
  kExitFailure,  // an unknown option was reported with the usage line
};

// Looks at every argument: "--help"/"-h" prints the help text, "--version"/"-V"
// the version and linked libraries (to `out`); "--verbose"/"-v" is left for
// VerboseRequested; any other argument that starts with "-" (a lone "-"
// excepted) is reported with the usage line (to `err`).
CommandLineAction HandleCommandLineOptions(int argc, char** argv, std::FILE* out, std::FILE* err);

// Whether "--verbose" or "-v" is given: every tenth cycle's lines also on a
// terminal.
bool VerboseRequested(int argc, char** argv);
// The first argument that is not "--verbose" or "-v" (the file to analyse),
// or null.
const char* FileArgument(int argc, char** argv);

// The exit status that ends the program after an option was served.
int ExitStatusOf(CommandLineAction action);

// The one-line usage text, ending with a line end.
const char* UsageLine();
