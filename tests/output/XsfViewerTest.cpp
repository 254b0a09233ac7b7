// XSF maps that viewers open: readers such as ASE and XCrySDen refuse a
// CRYSTAL without its PRIMCOORD block. The block lists the atoms of the
// structure model when prior_model names one, else the dummy atom X at the
// origin. ASE (python3-ase) reads the files of the silicon example back, and
// XCrySDen draws them on a virtual display (xcrysden, xvfb), where those
// packages are installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

using oska_test::ReadTextFile;
using oska_test::RunOska;
using oska_test::TempDir;
using oska_test::WriteTextFile;

namespace {

constexpr double kSiliconCell = 5.4309;
constexpr double kSiliconElectrons = 8 * 14;

struct PrimcoordAtom {
  int number;
  double r[3];
};

std::vector<PrimcoordAtom> ReadPrimcoord(const std::string& text) {
  std::vector<PrimcoordAtom> atoms;
  const size_t at = text.find("\nPRIMCOORD\n");
  if (at == std::string::npos) return atoms;
  std::istringstream in(text.substr(at + 11));
  int count = 0, one = 0;
  in >> count >> one;
  for (int k = 0; k < count && in; ++k) {
    PrimcoordAtom atom;
    in >> atom.number >> atom.r[0] >> atom.r[1] >> atom.r[2];
    atoms.push_back(atom);
  }
  return atoms;
}

// Runs the silicon example to its end (where the density holds the cell's
// electrons) with an XSF map; with the model the prior comes from
// si_model.cif.
std::string SiliconMap(const TempDir& dir, bool model) {
  const std::string examples = OSKA_SOURCE_DIR "/examples/si/";
  WriteTextFile(dir.File("si.mem"), ReadTextFile(examples + "si.mem"));
  WriteTextFile(dir.File("si_model.cif"), ReadTextFile(examples + "si_model.cif"));
  WriteTextFile(dir.File("si.oska"), std::string("#OSKA_FORMAT_VER 1.0\nperform MEM(F)\ndata si.mem\n") +
                                         "map_format xsf\n" + (model ? "prior_model si_model.cif\n" : ""));
  const auto result = RunOska(dir.File("si.oska"), dir.path(), "");
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  return dir.File("si.xsf");
}

TEST(XsfViewers, PrimcoordHoldsTheModelAtomsOrTheDummyAtom) {
  {
    TempDir dir;
    const std::vector<PrimcoordAtom> atoms = ReadPrimcoord(ReadTextFile(SiliconMap(dir, false)));
    ASSERT_EQ(atoms.size(), 1u);
    EXPECT_EQ(atoms[0].number, 0);
    EXPECT_EQ(atoms[0].r[0] * atoms[0].r[0] + atoms[0].r[1] * atoms[0].r[1] + atoms[0].r[2] * atoms[0].r[2], 0.0);
  }
  TempDir dir;
  const std::vector<PrimcoordAtom> atoms = ReadPrimcoord(ReadTextFile(SiliconMap(dir, true)));
  // Diamond structure, origin choice 2 as in the model: eight silicon
  // atoms, one of them at (1/8, 1/8, 1/8), in Cartesian angstrom.
  ASSERT_EQ(atoms.size(), 8u);
  int eighth = 0;
  for (const PrimcoordAtom& atom : atoms) {
    EXPECT_EQ(atom.number, 14);
    bool atEighth = true;
    for (double x : atom.r) atEighth = atEighth && std::fabs(x - 0.125 * kSiliconCell) < 1e-6;
    eighth += atEighth ? 1 : 0;
  }
  EXPECT_EQ(eighth, 1);
}

// ASE's XSF reader (the call a user makes, and the one that also gives the
// atoms): the atoms, a grid of (N+1)^3 points and a density that sums over
// the cell (the repeated last planes left out) to the electrons of the cell.
const char kAseScript[] =
    "import sys, ase.io, ase.io.xsf\n"
    "data = ase.io.read(sys.argv[1], format='xsf', read_data=True)\n"
    "same, atoms = ase.io.xsf.read_xsf(open(sys.argv[1]), read_data=True)\n"
    "assert (same == data).all()\n"
    "cell = data[:-1, :-1, :-1]\n"
    "print(len(atoms), ' '.join(str(z) for z in atoms.numbers), data.shape[0], data.shape[1], data.shape[2],\n"
    "      '%.6f' % (cell.sum() * atoms.get_volume() / cell.size))\n";

bool AseInstalled() { return std::system("/usr/bin/python3 -c 'import ase.io' > /dev/null 2>&1") == 0; }

TEST(XsfViewers, AseReadsTheMapsOfTheSiliconExample) {
  if (!AseInstalled()) GTEST_SKIP() << "python3-ase is not installed (apt-get install python3-ase)";
  struct Case {
    bool model;
    const char* atoms;
  };
  for (const Case c : {Case{false, "1 0"}, Case{true, "8 14 14 14 14 14 14 14 14"}}) {
    SCOPED_TRACE(c.model);
    TempDir dir;
    const std::string map = SiliconMap(dir, c.model);
    WriteTextFile(dir.File("read.py"), kAseScript);
    const std::string command =
        "/usr/bin/python3 '" + dir.File("read.py") + "' '" + map + "' > '" + dir.File("ase.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadTextFile(dir.File("ase.txt"));
    std::istringstream in(ReadTextFile(dir.File("ase.txt")));
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line);
    std::string first;
    std::vector<std::string> words;
    while (fields >> first) words.push_back(first);
    ASSERT_GE(words.size(), 5u) << line;
    const double electrons = std::atof(words.back().c_str());
    std::string numbers;
    for (size_t k = 0; k + 4 < words.size(); ++k) numbers += (k ? " " : "") + words[k];
    EXPECT_EQ(numbers, c.atoms);
    // si.mem's grid: 48 voxels per axis.
    EXPECT_EQ(words[words.size() - 4] + words[words.size() - 3] + words[words.size() - 2], "494949");
    EXPECT_NEAR(electrons, kSiliconElectrons, 1e-3 * kSiliconElectrons);
  }
}

// XCrySDen on a display of its own: a script loads the map, draws it (with
// an isosurface of the density when a level is given) and dumps the window.
// Its own --print reads the OpenGL buffer, which the virtual display leaves
// black (one colour whatever the file holds); the window dump (ImageMagick's
// import) shows what was drawn. A file it cannot read ends in an error
// dialogue that waits for a click, which the time limit ends.
const char kXcrysdenScript[] =
    "exec 3> display.txt\n"
    "Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp > xvfb.txt 2>&1 &\n"
    "server=$!\n"
    "trap 'kill $server' EXIT\n"
    "for k in $(seq 200); do [ -s display.txt ] && break; sleep 0.05; done\n"
    "export DISPLAY=:$(cat display.txt) HOME=$PWD XCRYSDEN_SCRATCH=$PWD\n"
    "{ echo \"scripting::open --xsf $1\"\n"
    "  echo 'scripting::lighting On'\n"
    "  if [ \"$2\" != none ]; then\n"
    "    echo 'scripting::scalarField3D::load'\n"
    "    echo 'wm withdraw .iso'\n"
    "    echo \"scripting::scalarField3D::configure -isosurface 1 -isolevel $2 -interpolation_degree 1\"\n"
    "    echo 'scripting::scalarField3D::render'\n"
    "  fi\n"
    "  echo \"scripting::printToFile $3 windowdump\"\n"
    "  echo 'exit 0'; } > view.tcl\n"
    "timeout 40 xcrysden --script view.tcl > xcrysden.txt 2>&1\n";

constexpr double kViewerSeconds = 60.0;
// The bonds of silicon hold about 0.5 e/A^3; the atoms far more.
constexpr const char* kIsolevel = "0.5";

bool XcrysdenInstalled() {
  return std::system(
             "command -v xcrysden > /dev/null && command -v Xvfb > /dev/null && "
             "command -v import > /dev/null") == 0;
}

// The pixel bytes of a binary PPM (after its magic, size and maximum).
std::string PpmPixels(const std::string& picture) {
  std::istringstream in(picture);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  if (magic != "P6" || !in) return "";
  const size_t start = static_cast<size_t>(in.tellg()) + 1;
  return start < picture.size() ? picture.substr(start) : "";
}

// The window dump of the map drawn with the isosurface at `level` ("none":
// the structure alone).
std::string DrawMap(const TempDir& dir, const std::string& map, const std::string& level) {
  const std::string name = "picture_" + level + ".ppm";
  const int child = oska_test::StartShellCommand("bash view.sh '" + map + "' " + level + " " + name, dir.path());
  EXPECT_EQ(oska_test::WaitForExit(child, kViewerSeconds), 0) << ReadTextFile(dir.File("xcrysden.txt"));
  EXPECT_EQ(ReadTextFile(dir.File("xcrysden.txt")).find("ERROR"), std::string::npos);
  return PpmPixels(ReadTextFile(dir.File(name)));
}

// The isosurface is drawn from the density: its picture differs from the
// structure's alone in a good share of the pixels.
TEST(XsfViewers, XcrysdenDrawsTheDensityOfTheSiliconExample) {
  if (!XcrysdenInstalled())
    GTEST_SKIP() << "xcrysden, Xvfb or import is not installed (apt-get install xcrysden xvfb imagemagick)";
  constexpr double kLeastChangedShare = 0.02;
  for (const bool model : {false, true}) {
    SCOPED_TRACE(model);
    TempDir dir;
    const std::string map = SiliconMap(dir, model);
    WriteTextFile(dir.File("view.sh"), kXcrysdenScript);
    const std::string structure = DrawMap(dir, map, "none"), density = DrawMap(dir, map, kIsolevel);
    ASSERT_GT(density.size(), 10000u);
    ASSERT_EQ(density.size(), structure.size());
    size_t changed = 0;
    for (size_t k = 0; k < density.size(); ++k) changed += density[k] != structure[k];
    EXPECT_GT(static_cast<double>(changed), kLeastChangedShare * static_cast<double>(density.size()));
  }
}

}  // namespace
