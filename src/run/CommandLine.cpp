/*
 * Handles the command line before a run. HandleCommandLineOptions scans the arguments in order:
 * the first help or version option prints its text to `out` and ends with success, any other
 * option except verbose prints an error to `err` and ends with failure, and otherwise the run goes
 * ahead. VerboseRequested and FileArgument scan the arguments again: the verbose option may stand
 * anywhere, and the file is the first argument that is not it. ExitStatusOf turns the chosen
 * action into the process status.
 */
#include "run/CommandLine.h"

#include <cstring>
#include <string>

#include <cblas.h>
#include <gemmi/version.hpp>

#include "run/ProgramDirectory.h"
#include "run/RunProgram.h"
#include "run/Version.h"

namespace {

// Shared by the help text, the unknown-option message and UsageLine.
const char kUsage[] = "Usage: oska [--help | --version | [--verbose] FILE]\n";

const char kHelpBody[] =
    "\n"
    "Reconstructs the scattering density of a crystal from diffraction data by the\n"
    "Maximum-Entropy Method (ZSPA or L-BFGS).\n"
    "\n"
    "FILE is one of (the type follows from the text after the last \".\"):\n"
    "  .oska            condition file: keyword lines naming the data file and the settings\n"
    "  .prf             ZEBAR preferences file\n"
    "  .alb             job file\n"
    "  .mem .mep .fos .fcf .hkl .ffo .BayMEM   data set files (default settings)\n"
    "  .pgrid [MODEL.cif]   a density file to analyse alone (NAME_analysis.txt and tables)\n"
    "\n"
    "Options:\n"
    "  -h, --help       print this text and exit\n"
    "  -V, --version    print the version and the libraries linked, and exit\n"
    "  -v, --verbose    print the lines of every tenth cycle also on a terminal (where a\n"
    "                   status line updated in place takes their place otherwise)\n"
    "\n"
    "Condition-file keywords (one per line, \"keyword argument\", # starts a comment):\n"
    "  data PATH                  the data file (required)\n"
    "  perform MEM(F)|MEM(I)      structure factors or intensities\n"
    "  mem_file_type 0|1          1: .mem file with a negative-scattering channel\n"
    "  algorithm 0|1|3|4|5        0 ZSPA, 1 L-BFGS, 3 ZSPA handing over to L-BFGS\n"
    "                             when it slows down, 4 Newton steps on the dual,\n"
    "                             5 by the data: 4 for MEM(I), 3 for MEM(F) (default)\n"
    "  title WORD, cell a b c alpha beta gamma, space_group NUMBER SETTING\n"
    "  elements N                 then N lines \"symbol count\"\n"
    "  resolution A               voxel spacing (angstrom) when the file gives no grid\n"
    "  lambda X|auto, lambda_coef T, scale_sigma S, scio X\n"
    "  weight_d auto|power X, weight_m C, weight_cn (8 numbers), weight_cutoff X\n"
    "  sigma_cutoff X, delta_d X, epsilon X, js_param A B C, max_cycles N\n"
    "  lambda_control fast|standard   how L-BFGS moves lambda (default fast)\n"
    "  weight_refit never|restarts    refit automatic weights at L-BFGS restarts\n"
    "                             (default: never with fast, restarts with standard)\n"
    "  restart [0|1]              start from NAME.pgrid\n"
    "  use_prior [0|1]            prior density from NAME_prior.pgrid\n"
    "  map_format ccp4 xsf        also write NAME.ccp4 and/or NAME.xsf maps\n"
    "  prior_model MODEL.cif      prior density from a structure model (NAME_model.pgrid)\n"
    "  prior_model_beam xray|neutron   scattering of the model prior (default xray)\n"
    "  analysis on|off            analyse the final density: maxima, basins, bond critical points\n"
    "  analysis_model MODEL.cif, analysis_threshold X|P%, analysis_bond_max A (default 1%, 3.5)\n"
    "  analysis_line x1 y1 z1 x2 y2 z2 [N]   interpolated profile NAME_line_K.csv\n"
    "  analysis_section x1 y1 z1 x2 y2 z2 x3 y3 z3 [N] | hkl h k l [offset [N]]   NAME_section_K.csv\n"
    "  uncertainty N, uncertainty_seed S   N analyses on data drawn from their sigmas: +- columns\n"
    "                             and NAME_sigma.pgrid (default 0, seed 1)\n"
    "\n"
    "Results are written beside the data file NAME.ext: NAME.out (report), NAME.pgrid\n"
    "(densities), NAME.fba (feedback), NAME_eps.raw (residual histogram) and, for MEM(I),\n"
    "NAME.input (Superflip).\n"
    "\n";

void PrintHelp(std::FILE* out) {
  std::fputs(kUsage, out);
  std::fputs(kHelpBody, out);
  // An empty directory prints "(not located)" instead of a blank path.
  const std::string& directory = ProgramDirectory();
  std::fprintf(out,
               "Data tables (spgro.dat, spgra.dat, wyckoff.dat, elements.ini, asfdc) are read from\n"
               "the directory of the executable:\n  %s\n",
               directory.empty() ? "(not located)" : directory.c_str());
  std::fputs("\nThe full reference is the manual page oska(1) and the README.\n", out);
}

void PrintVersion(std::FILE* out) {
  std::fprintf(out, "oska %s (built %s)\n", OskaVersion(), OskaBuildDate());
  std::fprintf(out, "Libraries:\n");
  // openblas_get_config reports how the linked OpenBLAS was built.
  std::fprintf(out, "  %s\n", openblas_get_config());
#ifdef _OPENMP
  std::fprintf(out, "  OpenMP %d\n", _OPENMP);
#endif
  std::fprintf(out, "  gemmi %s (CCP4 maps, CIF models)\n", GEMMI_VERSION);
  std::fprintf(out, "  pocketfft (header-only, bundled with gemmi)\n");
#ifdef __VERSION__
  std::fprintf(out, "Compiler: %s\n", __VERSION__);
#endif
}

// Only exact matches count: "--helpme" or "-hv" is no help option.
bool Is(const char* argument, const char* shortName, const char* longName) {
  return std::strcmp(argument, shortName) == 0 || std::strcmp(argument, longName) == 0;
}

// Tolerates a null argument, since FileArgument and VerboseRequested pass each one unchecked.
bool IsVerbose(const char* argument) { return argument != nullptr && Is(argument, "-v", "--verbose"); }

}  // namespace

const char* UsageLine() { return kUsage; }

CommandLineAction HandleCommandLineOptions(int argc, char** argv, std::FILE* out, std::FILE* err) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // Null, anything not starting with '-' and a lone "-" are not options and are left for
    // FileArgument.
    if (argument == nullptr || argument[0] != '-' || argument[1] == '\0') continue;
    // Order decides: "--help --bogus" prints help and succeeds, while "--bogus --help" fails at
    // "--bogus".
    if (Is(argument, "-h", "--help")) {
      PrintHelp(out);
      return CommandLineAction::kExitSuccess;
    }
    if (Is(argument, "-V", "--version")) {
      PrintVersion(out);
      return CommandLineAction::kExitSuccess;
    }
    if (IsVerbose(argument)) continue;
    std::fprintf(err, "oska: unknown option '%s'\n%s", argument, kUsage);
    return CommandLineAction::kExitFailure;
  }
  return CommandLineAction::kRun;
}

bool VerboseRequested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (IsVerbose(argv[i])) return true;
  return false;
}

// After HandleCommandLineOptions has returned kRun, the only dash arguments left are the verbose
// ones and a lone "-", so this is the first other argument or nullptr; later ones are not looked
// at.
const char* FileArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!IsVerbose(argv[i])) return argv[i];
  return nullptr;
}

// kRun and kExitSuccess both give kExitSuccess.
int ExitStatusOf(CommandLineAction action) {
  return action == CommandLineAction::kExitFailure ? kExitFailure : kExitSuccess;
}
