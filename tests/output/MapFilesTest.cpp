// The map files read back with independent readers: gemmi's CCP4 reader and
// a plain XSF parser here, both checked against the .pgrid of the same run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gemmi/ccp4.hpp>

#include "OutputRun.h"
#include "output/Ccp4MapFile.h"
#include "output/MapFiles.h"
#include "output/ResultFiles.h"
#include "run/TestMessageCapture.h"
#include "settings/MapModelKeywords.h"
#include "support/TestSupport.h"

using namespace output_test;
using engine_test::DataSetRecipe;

namespace {

DataSetRecipe Monoclinic(double f000Minus) {
  DataSetRecipe recipe;
  recipe.group = "P21/c";
  const double cell[6] = {5.5, 6.0, 6.5, 90, 100, 90};
  for (int k = 0; k < 6; ++k) recipe.cell[k] = cell[k];
  recipe.grid[0] = 10;
  recipe.grid[1] = 12;
  recipe.grid[2] = 14;
  recipe.atoms = {{0.15, 0.20, 0.30, 8, 1.0}, {0.40, 0.10, 0.05, 6, 1.2}};
  recipe.maxIndex = 2;
  recipe.f000Minus = f000Minus;
  return recipe;
}

// The .pgrid as written: header, operators in grid units and records.
struct DensityGrid {
  int n[3];
  float cell[6];
  std::vector<std::array<int, 12>> ops;
  std::vector<std::array<int, 3>> voxels;
  std::vector<float> values[2];
};

DensityGrid ReadPgrid(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  DensityGrid g;
  const int flag = WordAt(bytes, 100), perVoxel = WordAt(bytes, 104);
  for (int k = 0; k < 3; ++k) g.n[k] = WordAt(bytes, 112 + 4 * static_cast<size_t>(k));
  const int nasym = WordAt(bytes, 124);
  for (int k = 0; k < 6; ++k) g.cell[k] = FloatAt(bytes, 128 + 4 * static_cast<size_t>(k));
  size_t at = 152;
  if (flag == 1) {
    const int nsym = WordAt(bytes, at), ncen = WordAt(bytes, at + 8);
    at += 12;
    for (int s = 0; s < nsym; ++s, at += 48) {
      std::array<int, 12> op;
      for (int w = 0; w < 12; ++w) op[static_cast<size_t>(w)] = WordAt(bytes, at + 4 * static_cast<size_t>(w));
      g.ops.push_back(op);
    }
    at += 12 * static_cast<size_t>(ncen);
  }
  for (int r = 0; r < nasym; ++r) {
    std::array<int, 3> xyz = {0, 0, 0};
    if (flag == 1) {
      const int index = WordAt(bytes, at);
      at += 4;
      xyz = {index % (g.n[0] + 1), index / (g.n[0] + 1) % (g.n[1] + 1), index / ((g.n[0] + 1) * (g.n[1] + 1))};
    }
    g.voxels.push_back(xyz);
    for (int v = 0; v < perVoxel; ++v, at += 4) g.values[v].push_back(FloatAt(bytes, at));
  }
  return g;
}

// Every image of every record's voxel holds the record's value.
void ExpectMapHoldsTheRecords(const gemmi::Ccp4<float>& map, const DensityGrid& g, int channel) {
  for (size_t r = 0; r < g.voxels.size(); ++r) {
    const auto& x = g.voxels[r];
    for (const auto& op : g.ops) {
      int y[3];
      for (int i = 0; i < 3; ++i) {
        // W column by column, then the translation.
        long v = op[static_cast<size_t>(9 + i)];
        for (int c = 0; c < 3; ++c)
          v += static_cast<long>(op[static_cast<size_t>(3 * c + i)]) * x[static_cast<size_t>(c)];
        y[i] = static_cast<int>(((v % g.n[i]) + g.n[i]) % g.n[i]);
      }
      ASSERT_EQ(map.grid.get_value(y[0], y[1], y[2]), g.values[channel][r]) << y[0] << " " << y[1] << " " << y[2];
    }
  }
}

void ExpectHeaderOfTheRun(const gemmi::Ccp4<float>& map, const DensityGrid& g, int groupNumber) {
  EXPECT_EQ(map.grid.nu, g.n[0]);
  EXPECT_EQ(map.grid.nv, g.n[1]);
  EXPECT_EQ(map.grid.nw, g.n[2]);
  EXPECT_EQ(map.header_i32(4), 2);  // mode: 32-bit floats
  for (int w = 0; w < 3; ++w) {
    EXPECT_EQ(map.header_i32(5 + w), 0);        // NXSTART, NYSTART, NZSTART
    EXPECT_EQ(map.header_i32(8 + w), g.n[w]);   // MX, MY, MZ
    EXPECT_EQ(map.header_i32(17 + w), 1 + w);   // MAPC, MAPR, MAPS: x fastest
    EXPECT_EQ(map.header_float(50 + w), 0.0f);  // ORIGIN
  }
  for (int k = 0; k < 6; ++k) EXPECT_EQ(map.header_float(11 + k), g.cell[k]) << k;
  EXPECT_EQ(map.header_i32(23), groupNumber);
  EXPECT_TRUE(map.full_cell());
}

// The general grids of an XSF file: name, counts and values in file order.
struct XsfGrid {
  std::string name;
  int counts[3] = {0, 0, 0};
  double vectors[3][3] = {};
  std::vector<float> values;
};

std::vector<XsfGrid> ReadXsf(const std::string& path) {
  std::ifstream in(path);
  std::vector<XsfGrid> grids;
  std::string word;
  while (in >> word) {
    if (word.rfind("BEGIN_DATAGRID_3D_", 0) != 0) continue;
    XsfGrid g;
    g.name = word.substr(18);
    double origin[3];
    in >> g.counts[0] >> g.counts[1] >> g.counts[2] >> origin[0] >> origin[1] >> origin[2];
    for (auto& row : g.vectors) in >> row[0] >> row[1] >> row[2];
    for (std::string item; in >> item && item != "END_DATAGRID_3D";)
      g.values.push_back(std::strtof(item.c_str(), nullptr));
    grids.push_back(g);
  }
  return grids;
}

// The XSF grid repeats the first plane of each axis at its end; elsewhere it
// holds the CCP4 map's floats exactly.
void ExpectXsfMatches(const XsfGrid& xsf, const gemmi::Ccp4<float>& map) {
  ASSERT_EQ(xsf.counts[0], map.grid.nu + 1);
  ASSERT_EQ(xsf.counts[1], map.grid.nv + 1);
  ASSERT_EQ(xsf.counts[2], map.grid.nw + 1);
  ASSERT_EQ(xsf.values.size(), static_cast<size_t>(xsf.counts[0]) * xsf.counts[1] * xsf.counts[2]);
  size_t k = 0;
  for (int z = 0; z < xsf.counts[2]; ++z)
    for (int y = 0; y < xsf.counts[1]; ++y)
      for (int x = 0; x < xsf.counts[0]; ++x, ++k)
        ASSERT_EQ(xsf.values[k], map.grid.get_value(x % map.grid.nu, y % map.grid.nv, z % map.grid.nw));
  const double* a = xsf.vectors[0];
  const double* c = xsf.vectors[2];
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lc = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  EXPECT_NEAR(la, map.grid.unit_cell.a, 1e-6);
  EXPECT_NEAR(lc, map.grid.unit_cell.c, 1e-6);
  EXPECT_NEAR(std::acos((a[0] * c[0] + a[1] * c[1] + a[2] * c[2]) / (la * lc)) * 180.0 / M_PI,
              map.grid.unit_cell.beta, 1e-6);
}

gemmi::Ccp4<float> ReadMap(const std::string& path) {
  gemmi::Ccp4<float> map;
  map.read_ccp4_file(path);
  return map;
}

// After an analysis of neutron data with both channels, every format's files
// hold each channel over the whole cell: the .pgrid's value at every image of
// every record, the run's cell and group number, origin 0 and x fastest.
TEST(MapFiles, ReadBackEqualTheDensityFileAtEveryVoxel) {
  RunOptions options;
  options.groupNumber = 14;
  options.adjust = [](MEMSettings& s) {
    s.mapFormats_ = kMapFormatCcp4 | kMapFormatMrc | kMapFormatXsf;
    s.maxCycles_ = 20;
  };
  OutputRun run(Monoclinic(-2.5), options);
  ASSERT_TRUE(run.Prepare());
  run.engine_.in_.groupNumber = 14;
  run.Run();
  ASSERT_EQ(run.engine_.lastWriteFailures_, 0) << run.output_;
  const DensityGrid g = ReadPgrid(run.File("sample.pgrid"));
  ASSERT_EQ(g.ops.size(), 4u);
  ASSERT_FALSE(g.values[1].empty());
  for (const char* extension : {".ccp4", ".mrc"}) {
    const gemmi::Ccp4<float> plus = ReadMap(run.File(std::string("sample") + extension));
    const gemmi::Ccp4<float> minus = ReadMap(run.File(std::string("sample_minus") + extension));
    ExpectHeaderOfTheRun(plus, g, 14);
    ExpectHeaderOfTheRun(minus, g, 14);
    ExpectMapHoldsTheRecords(plus, g, 0);
    ExpectMapHoldsTheRecords(minus, g, 1);
    EXPECT_EQ(plus.grid.spacegroup->number, 14);
    // The symmetry records: one 80-byte line per operator of the .pgrid.
    EXPECT_EQ(plus.header_i32(24), 80 * static_cast<int>(g.ops.size()));
  }
  const std::vector<XsfGrid> grids = ReadXsf(run.File("sample.xsf"));
  ASSERT_EQ(grids.size(), 2u);
  EXPECT_EQ(grids[0].name, "density");
  EXPECT_EQ(grids[1].name, "density_minus");
  ExpectXsfMatches(grids[0], ReadMap(run.File("sample.ccp4")));
  ExpectXsfMatches(grids[1], ReadMap(run.File("sample_minus.ccp4")));
  EXPECT_NE(oska_test::ReadTextFile(run.File("sample.xsf")).find("# space group number 14\n"), std::string::npos);
}

// In P 1 the .pgrid records are the whole cell in map order.
TEST(MapFiles, InP1TheMapIsTheRecordList) {
  RunOptions options;
  options.adjust = [](MEMSettings& s) { s.mapFormats_ = kMapFormatCcp4; };
  DataSetRecipe recipe = Monoclinic(0.0);
  recipe.group = "P1";
  OutputRun run(recipe, options);
  ASSERT_TRUE(run.Prepare());
  oska_test::MessageCapture capture;
  ASSERT_EQ(WriteResultFiles(run.data_, run.engine_), 0);
  const DensityGrid g = ReadPgrid(run.File("sample.pgrid"));
  const gemmi::Ccp4<float> map = ReadMap(run.File("sample.ccp4"));
  ExpectHeaderOfTheRun(map, g, 1);
  ASSERT_EQ(map.grid.data.size(), g.values[0].size());
  for (size_t k = 0; k < g.values[0].size(); ++k) ASSERT_EQ(map.grid.data[k], g.values[0][k]) << k;
  EXPECT_FALSE(oska_test::FileExists(run.File("sample_minus.ccp4")));
  EXPECT_FALSE(oska_test::FileExists(run.File("sample.xsf")));
}

// A density invariant under the operators of gemmi's `setting`: the sum of
// one lopsided periodic function over the images of every voxel.
CellDensity SymmetricDensity(const char* setting, int n, const float cell[6]) {
  const gemmi::SpaceGroup* group = gemmi::find_spacegroup_by_name(setting);
  CellDensity density;
  density.groupNumber = group->number;
  for (int k = 0; k < 6; ++k) density.cell[k] = cell[k];
  for (int k = 0; k < 3; ++k) density.grid[k] = n;
  for (const gemmi::Op& op : group->operations()) {
    std::array<double, 16> m{};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[static_cast<size_t>(r + 4 * c)] = op.rot[r][c] / double(gemmi::Op::DEN);
      m[static_cast<size_t>(12 + r)] = op.tran[r] / double(gemmi::Op::DEN);
    }
    m[15] = 1.0;
    density.operators.push_back(m);
  }
  const double turn = 2.0 * M_PI;
  density.values.resize(static_cast<size_t>(n) * n * n);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        double sum = 0.0;
        for (const gemmi::Op& op : group->operations()) {
          const std::array<double, 3> p = op.apply_to_xyz({double(x) / n, double(y) / n, double(z) / n});
          sum += std::exp(3 * std::cos(turn * (p[0] - 0.1)) + 2 * std::cos(turn * (p[1] - 0.2)) +
                          std::cos(turn * (p[2] - 0.3)));
        }
        density.values[density.Index(x, y, z)] = static_cast<float>(sum);
      }
  return density;
}

std::string HeaderLabels(const gemmi::Ccp4<float>& map) {
  std::string labels;
  for (int k = 0; k < map.header_i32(56); ++k) labels += map.header_str(57 + 20 * k, 80) + "\n";
  return labels;
}

// A reader applies the reference setting of the number in ISPG. Where the
// run's setting is another (origin choice 2, unique axis c, rhombohedral
// axes) the map says P 1 and names the setting in a label, so that gemmi's
// symmetrize_max changes nothing; in a reference setting the number stays.
TEST(MapFiles, Ccp4GroupNumberOnlyWhereReadersApplyTheRightOperators) {
  struct Case {
    const char* setting;
    float cell[6];
    int ispg;
  };
  const Case cases[] = {
      {"F d -3 m:1", {5.43f, 5.43f, 5.43f, 90, 90, 90}, 227}, {"F d -3 m:2", {5.43f, 5.43f, 5.43f, 90, 90, 90}, 1},
      {"P 1 21/c 1", {5.5f, 6.0f, 6.5f, 90, 100, 90}, 14},    {"P 1 1 21/b", {5.5f, 6.0f, 6.5f, 90, 90, 100}, 1},
      {"R -3 m:H", {4.0f, 4.0f, 9.0f, 90, 90, 120}, 166},     {"R -3 m:R", {5.0f, 5.0f, 5.0f, 70, 70, 70}, 1}};
  oska_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const CellDensity density = SymmetricDensity(c.setting, 24, c.cell);
    const std::string path = dir.File("map.ccp4");
    ASSERT_TRUE(WriteCcp4Map(path, density));
    gemmi::Ccp4<float> map = ReadMap(path);
    EXPECT_EQ(map.header_i32(23), c.ispg);
    const bool named =
        HeaderLabels(map).find(std::string("setting ") + gemmi::find_spacegroup_by_name(c.setting)->xhm()) !=
        std::string::npos;
    EXPECT_EQ(named, c.ispg == 1) << HeaderLabels(map);
    const std::vector<float> before = map.grid.data;
    map.grid.symmetrize_max();
    const float top = *std::max_element(before.begin(), before.end());
    for (size_t k = 0; k < before.size(); ++k) ASSERT_NEAR(map.grid.data[k], before[k], 1e-5f * top) << k;
  }
}

// Without the keyword no map is written; a map that cannot be written is
// reported and counted with the other result files, which are still written.
TEST(MapFiles, WrittenOnlyWhenAskedAndFailuresCounted) {
  OutputRun run(Monoclinic(0.0), {});
  ASSERT_TRUE(run.Prepare());
  MEMSettings& s = run.data_.settings_;
  {
    oska_test::MessageCapture capture;
    ASSERT_EQ(WriteResultFiles(run.data_, run.engine_), 0);
  }
  for (const char* name : {"sample.ccp4", "sample.mrc", "sample.xsf", "sample_minus.ccp4"})
    EXPECT_FALSE(oska_test::FileExists(run.File(name))) << name;

  s.mapFormats_ = kMapFormatCcp4 | kMapFormatMrc | kMapFormatXsf;
  ASSERT_EQ(mkdir(run.File("sample.ccp4").c_str(), 0755), 0);  // a directory in the way
  ASSERT_EQ(mkdir(run.File("sample.xsf").c_str(), 0755), 0);
  oska_test::MessageCapture capture;
  EXPECT_EQ(WriteResultFiles(run.data_, run.engine_), 2);
  EXPECT_NE(capture.text().find("Failed to write " + run.File("sample.ccp4") + "\n"), std::string::npos);
  EXPECT_NE(capture.text().find("Failed to write " + run.File("sample.xsf") + "\n"), std::string::npos);
  // The earlier set stays whole: the .mrc that could be written is not
  // put beside it, and the density is the earlier one.
  EXPECT_FALSE(oska_test::FileExists(run.File("sample.mrc")));
  EXPECT_TRUE(oska_test::FileExists(s.pgridPath_));
  EXPECT_NE(capture.text().find("The earlier result files were kept"), std::string::npos) << capture.text();
  // One channel: a .ccp4, a .mrc and the .xsf beside the report, epsilon,
  // density, feedback and cycle-log files.
  EXPECT_EQ(ResultFileCount(run.data_, run.engine_), 5 + 3);
  EXPECT_EQ(MapFileCount(kMapFormatCcp4 | kMapFormatXsf, 2), 3);
}

TEST(MapFiles, PathsBesideTheDensityFile) {
  EXPECT_EQ(MapPath("/data/run.v2/si.pgrid", "_minus", ".ccp4"), "/data/run.v2/si_minus.ccp4");
  EXPECT_EQ(MapPath("/data/run.v2/si", "", ".xsf"), "/data/run.v2/si.xsf");
}

}  // namespace
