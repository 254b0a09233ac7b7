// The .pgrid file: its layout on the edge cases, the round trip as restart
// and as prior, the extra header bytes, and every file that is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "OutputRun.h"
#include "output/DensityFile.h"
#include "output/OutputPaths.h"
#include "run/TestMessageCapture.h"

using namespace output_test;
using engine_test::DataSetRecipe;

namespace {

// Builds a two-atom structure on an n by n by n grid with indices up to 2; the tests read the cell
// length a back as 8.
DataSetRecipe Structure(const char* group, int n) {
  DataSetRecipe recipe;
  recipe.group = group;
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = n;
  recipe.atoms = {{0.15, 0.20, 0.30, 8, 1.0}, {0.40, 0.10, 0.05, 6, 1.2}};
  recipe.maxIndex = 2;
  return recipe;
}

// Distinct densities per asymmetric-unit voxel k (both channels).
void SetDensities(MEMEngineState& e, double offset) {
  // k is the voxel's global position in the asymmetric-unit list. For example, with offset 0.5 and
  // k = 3 the channels get 0.503 and -0.506, so each voxel is distinct in both channels.
  for (size_t t = 0; t < e.threads_.size(); ++t) {
    ThreadData* b = e.threads_[t];
    for (int i = 0; i < b->voxelCount_; ++i) {
      const int k = b->firstVoxel_ + i;
      b->rhoPlus_.p_[i] = offset + 0.001 * k;
      b->rhoMinus_.p_[i] = -(offset + 0.002 * k);
    }
  }
}

// Voxel value after a trip through the file: per cubic angstrom as float32,
// back to content per voxel, rounded to float32.
double ThroughFile(double value, double voxelVolume) {
  // Mirrors the file's round trip: the content divided by the voxel volume is rounded to float,
  // multiplied back, and rounded to float again.
  return static_cast<float>(static_cast<float>(value / voxelVolume) * voxelVolume);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // trunc lets a shorter or damaged byte string fully replace an earlier file at the same path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// symmetryFlag adds one index word at the start of each record and a symmetry block after the
// header; values is the number of channels stored per voxel.
struct LayoutCase {
  const char* name;
  const char* group;
  double f000Minus;
  int symmetryFlag;
  int nsym;
  int values;
};

class DensityFileLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DensityFileLayout, HeaderSymmetryBlockAndRecordsHaveTheirSizes) {
  const LayoutCase& c = GetParam();
  DataSetRecipe recipe = Structure(c.group, 8);
  recipe.f000Minus = c.f000Minus;
  OutputRun run(recipe, {});
  ASSERT_TRUE(run.Prepare());
  SetDensities(run.engine_, 0.5);
  ASSERT_EQ(WriteDensityFile(run.data_, run.engine_), 0);

  const std::string bytes = ReadBytes(run.data_.settings_.pgridPath_);
  const int nasym = run.engine_.nasym_;
  // The symmetry block is 24 bytes plus 48 bytes (12 words) per operation. For P-1 that is 2 * 48
  // + 24 = 120, and each record is 4 * (1 + 1) = 8 bytes.
  const size_t block = c.symmetryFlag ? static_cast<size_t>(c.nsym) * 48 + 24 : 0;
  ASSERT_EQ(bytes.size(), 152 + block + 4 * static_cast<size_t>(nasym) * (c.symmetryFlag + c.values));
  EXPECT_EQ(WordAt(bytes, 0), 3);
  EXPECT_EQ(WordAt(bytes, 12), 0);
  // The title starts at byte 16, and its text is padded with NUL bytes.
  EXPECT_EQ(bytes.substr(16, 22), std::string("Output test data set\0\0", 22));
  EXPECT_EQ(WordAt(bytes, 96), 1);
  EXPECT_EQ(WordAt(bytes, 100), c.symmetryFlag);
  EXPECT_EQ(WordAt(bytes, 104), c.values);
  EXPECT_EQ(WordAt(bytes, 108), 3);
  EXPECT_EQ(WordAt(bytes, 112), 8);
  EXPECT_EQ(WordAt(bytes, 124), nasym);
  EXPECT_FLOAT_EQ(FloatAt(bytes, 128), 8.0f);
  EXPECT_FLOAT_EQ(FloatAt(bytes, 148), 90.0f);

  size_t at = 152;
  if (c.symmetryFlag) {
    EXPECT_EQ(WordAt(bytes, at), c.nsym);
    EXPECT_EQ(WordAt(bytes, at + 4), 0);
    EXPECT_EQ(WordAt(bytes, at + 8), 1);
    // The identity first: W column by column, no translation.
    const int identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // The 12 words after the three leading words of the block are the first operation, compared
    // against the identity.
    for (int w = 0; w < 12; ++w) EXPECT_EQ(WordAt(bytes, at + 12 + 4 * static_cast<size_t>(w)), identity[w]);
    at += block;
    EXPECT_EQ(WordAt(bytes, at - 12), 0);
  }
  // Records in the order of the asymmetric-unit list, content per A^3.
  const double volume = run.data_.voxelVolume_;
  // Each record stores the densities divided by the voxel volume, after the index word if there is
  // one.
  const size_t record = 4 * static_cast<size_t>(c.symmetryFlag + c.values);
  for (int k : {0, 1, nasym - 1}) {
    const size_t r = at + record * static_cast<size_t>(k);
    const size_t first = r + 4 * static_cast<size_t>(c.symmetryFlag);
    EXPECT_FLOAT_EQ(FloatAt(bytes, first), static_cast<float>((0.5 + 0.001 * k) / volume));
    if (c.values == 2) {
      EXPECT_FLOAT_EQ(FloatAt(bytes, first + 4), static_cast<float>(-(0.5 + 0.002 * k) / volume));
    }
  }
  // Without symmetry all 8^3 = 512 voxels are written, with x varying fastest, so the index is x +
  // 8y + 64z.
  if (!c.symmetryFlag) {
    // The whole cell, x fastest.
    ASSERT_EQ(nasym, 512);
    // The last block that holds voxels (blocks are whole voxel tiles).
    size_t t = run.engine_.threads_.size() - 1;
    while (t > 0 && run.engine_.threads_[t]->voxelCount_ < 2) --t;
    const ThreadData* last = run.engine_.threads_[t];
    const int k = last->firstVoxel_ + 1;
    const int* xyz = &last->coords_[3];
    EXPECT_EQ(xyz[0] + 8 * xyz[1] + 64 * xyz[2], k);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DensityFileLayout,
                         ::testing::Values(LayoutCase{"P1", "P1", 0.0, 0, 1, 1},
                                           LayoutCase{"PMinus1", "P-1", 0.0, 1, 2, 1},
                                           LayoutCase{"P21c", "P21/c", 0.0, 1, 4, 1},
                                           LayoutCase{"TwoChannels", "P-1", -3.0, 1, 2, 2}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(DensityFileIndex, CountsOverAGridOnePointLargerInEachDirection) {
  const int n[3] = {48, 48, 48};
  // The index is counted over a grid of 49^3: 1 + 2 * 49 + 3 * 49 * 49 = 7302.
  EXPECT_EQ(DensityVoxelIndex(1, 2, 3, n), 7302);
  const int m[3] = {4, 6, 8};
  // On a grid of 4, 6, 8 the widths are 5 and 7, giving 3 + 25 + 245 = 273.
  EXPECT_EQ(DensityVoxelIndex(3, 5, 7, m), 3 + 5 * 5 + 7 * 5 * 7);
}

TEST(DensityFileIndex, RecordOfVoxel123On48CubedCarriesIndex7302) {
  OutputRun run(Structure("P-1", 48), {});
  ASSERT_TRUE(run.Prepare());
  ASSERT_EQ(WriteDensityFile(run.data_, run.engine_), 0);
  const std::string bytes = ReadBytes(run.data_.settings_.pgridPath_);
  // Find voxel (1, 2, 3) in the asymmetric-unit list.
  long k = -1;
  // The condition k < 0 ends the block loop once the voxel has been found.
  for (size_t t = 0; t < run.engine_.threads_.size() && k < 0; ++t) {
    const ThreadData* b = run.engine_.threads_[t];
    for (int i = 0; i < b->voxelCount_; ++i) {
      const int* c = &b->coords_[3 * static_cast<size_t>(i)];
      if (c[0] == 1 && c[1] == 2 && c[2] == 3) k = b->firstVoxel_ + i;
    }
  }
  ASSERT_GE(k, 0);
  // The record of voxel k starts after the 152-byte header and the 120-byte P-1 block, and its
  // first word is the grid index.
  EXPECT_EQ(WordAt(bytes, 152 + 2 * 48 + 24 + 8 * static_cast<size_t>(k)), 7302);
}

// With no atoms and a negative F000, the file still carries two values per voxel, and the positive
// one is written as exactly zero.
TEST(DensityFileNegativeChannelOnly, WritesAZeroPositiveValueAndReadsTheNegativeBack) {
  DataSetRecipe recipe = Structure("P1", 6);
  recipe.atoms.clear();
  recipe.f000Minus = -4.0;
  OutputRun run(recipe, {});
  ASSERT_TRUE(run.Prepare());
  SetDensities(run.engine_, 0.25);
  ASSERT_EQ(WriteDensityFile(run.data_, run.engine_), 0);
  const std::string bytes = ReadBytes(run.data_.settings_.pgridPath_);
  EXPECT_EQ(WordAt(bytes, 104), 2);
  // P1 has no symmetry block, so the first record starts right at byte 152: its positive value is
  // at 152 and its negative value at 156.
  EXPECT_FLOAT_EQ(FloatAt(bytes, 152), 0.0f);
  EXPECT_LT(FloatAt(bytes, 156), 0.0f);

  // The densities are overwritten with 0.75 so that the check below can only pass if the 0.25
  // values really come from the file.
  SetDensities(run.engine_, 0.75);  // the file must bring the written values back
  run.data_.settings_.restart_ = 1;
  oska_test::MessageCapture capture;
  EXPECT_EQ(ReadRestartDensities(run.data_, run.engine_), 0);
  const ThreadData* b = run.engine_.threads_[0];
  EXPECT_DOUBLE_EQ(b->rhoMinus_.p_[1], ThroughFile(-(0.25 + 0.002), run.data_.voxelVolume_));
  EXPECT_EQ(b->rhoPlus_.p_[1], 0.0);
}

}  // namespace

namespace {

// A run whose densities were written to a file, and a second run that reads
// it; the second run's cell differs in a so that taking the file's cell shows.
struct FilePair {
  FilePair(const DataSetRecipe& source, DataSetRecipe target, double offset)
      : writer(source, {}), reader((target.cell[0] += 0.25, target), {}) {
    EmptyStandardInput();
    // If either Prepare fails, the write is skipped and ok stays false; the densities are still
    // set on the writer.
    ok = writer.Prepare() && reader.Prepare();
    SetDensities(writer.engine_, offset);
    ok = ok && WriteDensityFile(writer.data_, writer.engine_) == 0;
    bytes = ReadBytes(writer.data_.settings_.pgridPath_);
  }
  // Expected value of asymmetric-unit voxel k after reading.
  double Expected(double written) const {
    // The value is divided by the writer's voxel volume and multiplied by the reader's voxel
    // volume as it is when this is called, with float rounding at each step, as in ThroughFile.
    return static_cast<float>(static_cast<float>(written / writer.data_.voxelVolume_) * reader.data_.voxelVolume_);
  }
  OutputRun writer, reader;
  std::string bytes;
  bool ok = false;
};

// Concatenates one per-voxel array of every block in block order, selected through a pointer to
// member.
std::vector<double> Column(const MEMEngineState& e, VectorXD ThreadData::*array) {
  std::vector<double> v;
  for (size_t t = 0; t < e.threads_.size(); ++t)
    for (int i = 0; i < e.threads_[t]->voxelCount_; ++i) v.push_back((e.threads_[t]->*array).p_[i]);
  return v;
}

// Concatenates the positive or the negative prior of every block in block order.
std::vector<double> Priors(const MEMEngineState& e, bool plus) {
  std::vector<double> v;
  for (size_t t = 0; t < e.threads_.size(); ++t) {
    const ThreadData* b = e.threads_[t];
    const std::vector<double>& p = plus ? b->priorPlus_ : b->priorMinus_;
    v.insert(v.end(), p.begin(), p.end());
  }
  return v;
}

TEST(DensityFileRoundTrip, RestartBringsBackBothChannelsAndTheFilesCell) {
  DataSetRecipe recipe = Structure("P-1", 8);
  recipe.f000Minus = -3.0;
  FilePair files(recipe, recipe, 0.5);
  ASSERT_TRUE(files.ok);
  WriteFileBytes(files.reader.data_.settings_.pgridPath_, files.bytes);
  files.reader.data_.settings_.restart_ = 1;
  oska_test::MessageCapture capture;
  ASSERT_EQ(ReadRestartDensities(files.reader.data_, files.reader.engine_), 0);
  // A restart that succeeds must print nothing.
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(files.reader.data_.settings_.restart_, 1);

  const MEMEngineState& e = files.reader.engine_;
  const std::vector<double> rhoPlus = Column(e, &ThreadData::rhoPlus_), varPlus = Column(e, &ThreadData::varPlus_);
  const std::vector<double> rhoMinus = Column(e, &ThreadData::rhoMinus_), total = Column(e, &ThreadData::rhoTotal_);
  ASSERT_EQ(rhoPlus.size(), static_cast<size_t>(e.nasym_));
  for (int k = 0; k < e.nasym_; ++k) {
    const size_t u = static_cast<size_t>(k);
    const double plus = files.Expected(0.5 + 0.001 * k), minus = files.Expected(-(0.5 + 0.002 * k));
    ASSERT_EQ(rhoPlus[u], plus) << k;
    ASSERT_EQ(varPlus[u], plus) << k;
    ASSERT_EQ(rhoMinus[u], minus) << k;
    // The total is the float sum of the two channels read back, rounded to float again.
    ASSERT_EQ(total[u], static_cast<float>(static_cast<float>(plus) + static_cast<float>(minus))) << k;
  }
  // The reader was built with a = 8.25, so reading 8 here shows the file's cell was taken over,
  // both in the data set and in the engine's inputs.
  EXPECT_FLOAT_EQ(files.reader.data_.cell_.cell_[0], 8.0f);
  EXPECT_DOUBLE_EQ(files.reader.engine_.in_.cell[0], 8.0);
}

TEST(DensityFileRoundTrip, PriorWithoutRestartAlsoStartsTheDensities) {
  const DataSetRecipe recipe = Structure("P21/c", 8);
  FilePair files(recipe, recipe, 0.3);
  ASSERT_TRUE(files.ok);
  OutputRun& run = files.reader;
  WriteFileBytes(PriorDensityPath(run.data_.settings_.pgridPath_), files.bytes);
  run.data_.settings_.usePrior_ = 1;
  // This is recorded before the read so the test can show that reading a prior leaves the total
  // density untouched.
  const std::vector<double> totalBefore = Column(run.engine_, &ThreadData::rhoTotal_);
  oska_test::MessageCapture capture;
  ASSERT_EQ(ReadPriorDensities(run.data_, run.engine_), 0);
  const std::vector<double> prior = Priors(run.engine_, true), rho = Column(run.engine_, &ThreadData::rhoPlus_);
  for (int k = 0; k < run.engine_.nasym_; ++k) {
    ASSERT_EQ(prior[static_cast<size_t>(k)], files.Expected(0.3 + 0.001 * k)) << k;
    // With restart off, the prior also becomes the starting positive density.
    ASSERT_EQ(rho[static_cast<size_t>(k)], prior[static_cast<size_t>(k)]) << k;
  }
  EXPECT_EQ(Column(run.engine_, &ThreadData::rhoTotal_), totalBefore);
  EXPECT_EQ(run.data_.settings_.usePrior_, 1);
}

TEST(DensityFileRoundTrip, PriorWithRestartKeepsThePriorAndStartsFromTheRestartFile) {
  const DataSetRecipe recipe = Structure("P-1", 8);
  FilePair priorFile(recipe, recipe, 0.3);
  FilePair restartFile(recipe, recipe, 0.9);
  ASSERT_TRUE(priorFile.ok && restartFile.ok);
  OutputRun& run = priorFile.reader;
  WriteFileBytes(PriorDensityPath(run.data_.settings_.pgridPath_), priorFile.bytes);
  // The prior and the restart file come from runs with different offsets, 0.3 and 0.9, so the two
  // sources can be told apart.
  WriteFileBytes(run.data_.settings_.pgridPath_, restartFile.bytes);
  run.data_.settings_.usePrior_ = run.data_.settings_.restart_ = 1;
  oska_test::MessageCapture capture;
  ASSERT_EQ(ReadPriorDensities(run.data_, run.engine_), 0);
  ASSERT_EQ(ReadRestartDensities(run.data_, run.engine_), 0);
  const std::vector<double> prior = Priors(run.engine_, true), rho = Column(run.engine_, &ThreadData::rhoPlus_);
  for (int k : {0, 7, run.engine_.nasym_ - 1}) {
    EXPECT_EQ(prior[static_cast<size_t>(k)], priorFile.Expected(0.3 + 0.001 * k));
    EXPECT_EQ(rho[static_cast<size_t>(k)], restartFile.Expected(0.9 + 0.001 * k));
  }
}

TEST(DensityFileRoundTrip, AFailedRestartAfterAPriorStartsFromThePrior) {
  const DataSetRecipe recipe = Structure("P-1", 8);
  FilePair files(recipe, recipe, 0.3);
  ASSERT_TRUE(files.ok);
  OutputRun& run = files.reader;
  WriteFileBytes(PriorDensityPath(run.data_.settings_.pgridPath_), files.bytes);
  run.data_.settings_.usePrior_ = run.data_.settings_.restart_ = 1;
  oska_test::MessageCapture capture;
  ASSERT_EQ(ReadPriorDensities(run.data_, run.engine_), 0);
  // With restart on, reading the prior alone does not yet set the starting densities.
  EXPECT_NE(Column(run.engine_, &ThreadData::rhoPlus_), Priors(run.engine_, true));
  // No restart file was written, so the call returns 1, clears restart_, and leaves the densities
  // starting from the prior.
  ASSERT_EQ(ReadRestartDensities(run.data_, run.engine_), 1);  // no restart file
  EXPECT_EQ(run.data_.settings_.restart_, 0);
  EXPECT_EQ(Column(run.engine_, &ThreadData::rhoPlus_), Priors(run.engine_, true));
  EXPECT_EQ(Column(run.engine_, &ThreadData::varPlus_), Priors(run.engine_, true));
}

TEST(DensityFileRoundTrip, ExtraHeaderBytesAreSkippedBeforeTheTitle) {
  const DataSetRecipe recipe = Structure("P-1", 8);
  FilePair files(recipe, recipe, 0.5);
  ASSERT_TRUE(files.ok);
  std::string bytes = files.bytes;
  // The header word at byte 12 gives the count of extra bytes, and 12 such bytes are inserted at
  // 16, in front of the title.
  bytes[12] = 12;
  bytes.insert(16, std::string(12, '\x7f'));
  WriteFileBytes(files.reader.data_.settings_.pgridPath_, bytes);
  files.reader.data_.settings_.restart_ = 1;
  oska_test::MessageCapture capture;
  ASSERT_EQ(ReadRestartDensities(files.reader.data_, files.reader.engine_), 0);
  const std::vector<double> rho = Column(files.reader.engine_, &ThreadData::rhoPlus_);
  // Voxel 5 still reads correctly, so the reader skipped exactly the 12 extra bytes.
  EXPECT_EQ(rho[5], files.Expected(0.5 + 0.005));
  EXPECT_FLOAT_EQ(files.reader.data_.cell_.cell_[0], 8.0f);
}

// The ways a density file is spoiled before it is read: kNone keeps the file intact, so that case
// is rejected only for a mismatch between the two runs.
enum class Damage { kNone, kMissing, kFifo, kTruncated, kSymmetryCount, kNaNValue, kNegativeValue };

// The last four bytes of a one-channel file: the positive density of the last voxel.
void SetLastValue(std::string& bytes, const char (&little)[5]) { bytes.replace(bytes.size() - 4, 4, little, 4); }

struct RejectCase {
  const char* name;
  const char* sourceGroup;
  int sourceGrid;
  double sourceMinus;
  const char* targetGroup;
  int targetGrid;
  Damage damage;
  // The first message line expected after a successful open; it is empty for the cases where the
  // open itself fails.
  const char* firstLine;  // after the open failure line, for an existing file
};

// The bool chooses whether the file is read as a prior (true) or as a restart file (false).
class DensityFileRejection : public ::testing::TestWithParam<std::tuple<RejectCase, bool>> {};

// A prior file that cannot be used is set aside, and so is a restart file
// that is missing or made for another grid; a restart file that is there
// but cannot be read holds an earlier run's progress: the run stops.
TEST_P(DensityFileRejection, ReportsAndSetsAsideOrStopsLeavingTheRunAsItWas) {
  const RejectCase& c = std::get<0>(GetParam());
  const bool prior = std::get<1>(GetParam());
  DataSetRecipe source = Structure(c.sourceGroup, c.sourceGrid), target = Structure(c.targetGroup, c.targetGrid);
  source.f000Minus = c.sourceMinus;
  FilePair files(source, target, 0.5);
  ASSERT_TRUE(files.ok);
  OutputRun& run = files.reader;
  MEMSettings& s = run.data_.settings_;
  const std::string path = prior ? PriorDensityPath(s.pgridPath_) : s.pgridPath_;
  std::string bytes = files.bytes;
  // Cutting three bytes leaves the last record incomplete.
  if (c.damage == Damage::kTruncated) bytes.resize(bytes.size() - 3);
  if (c.damage == Damage::kSymmetryCount) bytes[152 + 3] = 0x10;  // nsym of 2^28 operations
  if (c.damage == Damage::kNaNValue) SetLastValue(bytes, "\x00\x00\xc0\x7f");
  if (c.damage == Damage::kNegativeValue) SetLastValue(bytes, "\x00\x00\x80\xbf");  // -1
  if (c.damage == Damage::kFifo) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // nobody writes: opening it would block for ever
  } else if (c.damage != Damage::kMissing) {
    WriteFileBytes(path, bytes);
  }
  // Exactly one of the two modes is switched on, matching the path the file was written to.
  s.restart_ = prior ? 0 : 1;
  s.usePrior_ = prior ? 1 : 0;

  const std::vector<double> before = Column(run.engine_, &ThreadData::rhoPlus_);
  const std::vector<double> priorBefore = Priors(run.engine_, true);
  oska_test::MessageCapture capture;
  const int result =
      prior ? ReadPriorDensities(run.data_, run.engine_) : ReadRestartDensities(run.data_, run.engine_);
  // Only a restart file that exists but cannot be used stops the run. A mismatch of an intact file
  // (kNone) and a missing file are set aside; a FIFO is counted as present.
  const bool stops = !prior && c.damage != Damage::kNone && c.damage != Damage::kMissing;
  EXPECT_EQ(result, stops ? kDensityUnusable : kDensitySetAside);
  // The mode flag stays on when the run stops and is cleared when the file is set aside.
  EXPECT_EQ(prior ? s.usePrior_ : s.restart_, stops ? 1 : 0);
  EXPECT_EQ(Column(run.engine_, &ThreadData::rhoPlus_), before);
  EXPECT_EQ(Priors(run.engine_, true), priorBefore);
  // Whatever the outcome, the reader keeps its own cell a of 8.25, because nothing from the
  // rejected file is taken.
  EXPECT_FLOAT_EQ(run.data_.cell_.cell_[0], 8.25f);

  std::string expected;
  if (c.damage == Damage::kMissing || c.damage == Damage::kFifo) {
    expected = prior ? "Failed to read prior data " + path + "\n"
                     : "Failed to read density data of previous run: " + path + "\n";
  } else {
    expected = c.firstLine;
  }
  // A voxel mismatch prints the grid and NASYM of both runs, with the data path for the input and
  // the file path for the voxel data.
  if (c.damage == Damage::kNone && std::string(c.firstLine).find("voxels") != std::string::npos) {
    char lines[1024];
    const int n = c.targetGrid, m = c.sourceGrid;
    std::snprintf(
        lines, sizeof lines,
        "MEM input file: %d x %d x %d, (NASYM=%d): (%s)\nVoxel data file: %d x %d x %d, (NASYM=%d): (%s)\n", n, n,
        n, run.engine_.nasym_, s.dataPath_.c_str(), m, m, m, files.writer.engine_.nasym_, path.c_str());
    expected += lines;
  } else if (c.damage == Damage::kNone) {
    expected += "MEM input file: 1 values per voxel: (" + s.dataPath_ + ")\n";
    expected += "Voxel data file: 2 values per voxel: (" + path + ")\n";
  } else if (c.damage != Damage::kMissing && c.damage != Damage::kFifo) {
    expected += "(" + path + ")\n";
  }
  if (stops) {
    expected +=
        "The restart file exists but cannot be used; the run stops so that the progress it holds is not lost.\n"
        "Remove or rename it, or switch restart off, to start from flat densities.\n";
  } else {
    expected += prior ? "Flat prior will be used.\n" : "The calculation will be started from flat densities.\n";
    expected += "Press Enter key to continue.\n";
  }
  EXPECT_EQ(capture.text(), expected);
}

// Grid differs in grid size (8 against 10); Nasym differs only in symmetry on the same grid;
// Channels reads a two-channel file into a one-channel run.
const RejectCase kRejectCases[] = {
    {"Grid", "P-1", 8, 0.0, "P-1", 10, Damage::kNone, "Error! Number of voxels are inconsistent.\n"},
    {"Nasym", "P1", 8, 0.0, "P-1", 8, Damage::kNone, "Error! Number of voxels are inconsistent.\n"},
    {"Channels", "P-1", 8, -3.0, "P-1", 8, Damage::kNone, "Error! Number of values per voxel are inconsistent.\n"},
    {"Truncated", "P-1", 8, 0.0, "P-1", 8, Damage::kTruncated,
     "Error! The voxel data file is incomplete or damaged: "},
    {"SymmetryCounts", "P-1", 8, 0.0, "P-1", 8, Damage::kSymmetryCount,
     "Error! The voxel data file is incomplete or damaged: "},
    {"Unreadable", "P-1", 8, 0.0, "P-1", 8, Damage::kMissing, ""},
    {"Fifo", "P-1", 8, 0.0, "P-1", 8, Damage::kFifo, ""},
    {"NaNDensity", "P-1", 8, 0.0, "P-1", 8, Damage::kNaNValue,
     "Error! The voxel data file holds densities that are not finite or of the wrong sign: "},
    {"NegativeDensity", "P-1", 8, 0.0, "P-1", 8, Damage::kNegativeValue,
     "Error! The voxel data file holds densities that are not finite or of the wrong sign: "},
};

// Every case is run both as a prior and as a restart file, 18 tests in all, named for example
// GridPrior and GridRestart.
INSTANTIATE_TEST_SUITE_P(Cases, DensityFileRejection,
                         ::testing::Combine(::testing::ValuesIn(kRejectCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<RejectCase, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Prior" : "Restart");
                         });

}  // namespace
