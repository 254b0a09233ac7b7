// The data set behind the entry point: what a condition file hands over,
// and the program loading data files given in each way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "DataSetTestSupport.h"
#include "settings/ConditionFile.h"

using namespace oska_test;

TEST(ApplyHeader, TakesTitleCellGroupAndSpecies) {
  UseProgramTables();
  DataSetHeader header;
  header.title_ = "Quartz";
  header.cell_ = {4.9f, 4.9f, 5.4f, 90.0f, 90.0f, 120.0f};
  header.spaceGroupNumber_ = 14;
  header.spaceGroupSetting_ = 1;
  header.speciesSymbols_ = {"Si", "O"};
  header.speciesCounts_ = {3, 6};
  MEMData3D data;
  data.ApplyHeader(header);
  EXPECT_STREQ(data.title_, "Quartz");
  EXPECT_FLOAT_EQ(data.cell_.cell_[2], 5.4f);
  // The basis determinant is the cell volume: 4.9 x 4.9 x 5.4 x sin 120 degrees, about 112.3 cubic
  // angstroms, so ApplyHeader has built the basis from the angles and not only stored them.
  EXPECT_NEAR(data.cell_.basis_.Determinant(), 4.9 * 4.9 * 5.4 * std::sqrt(3.0) / 2.0, 1e-3);
  EXPECT_EQ(data.cell_.number_, 14);
  EXPECT_EQ(data.cell_.operators_.size(), 4u);  // built, so the grid choice sees them
  ASSERT_EQ(data.species_.size(), 2u);
  // Symbols resolve to element entries: Si to 14, O to 8.
  EXPECT_EQ(data.species_[0]->atomicNumber_, 14);
  EXPECT_EQ(data.species_[1]->atomicNumber_, 8);
  EXPECT_EQ(data.speciesCounts_, (std::vector<double>{3, 6}));
}

TEST(RunOska, LoadsTheDataSetAndRunsTheAnalysis) {
  TempDir dir;
  // a.mem is analysed directly and is also named by a.oska and job.alb, so three routes reach the
  // same data.
  const std::string mem = MemFile("5 6 7 90 100 90", "14 1 8 8 8", "10 0", "1\n1 0 0 3 0 1\n0\n0\n");
  WriteTextFile(dir.File("a.mem"), mem);
  WriteTextFile(dir.File("a.oska"), "perform MEM(F)\ndata a.mem\n");
  WriteTextFile(dir.File("b.fos"),
                "Fos\n5 5 5 90 90 90\nx\n8 8 8 1 1\n1 0\n0 0 0\n2\n1 0 0 50 0 1 50\n2 1 1 20 0 1 20\n0\n0\n");
  WriteTextFile(dir.File("b.oska"), "perform MEM(I)\ndata b.fos\nelements 1\nSi 8\n");
  WriteTextFile(
      dir.File("job.alb"),
      "Job\n5 6 7 90 100 90\n14 1 8 8 8\nx\n0\n1 1 0\na.mem\n0.7\nI\n0.001\n0.001 0 0\n1\n1\n0\nx\n100\n");
  // Taken as the mark that the analysis ran after the load.
  const std::string analysed = "  Elapsed times:\n";
  struct Case {
    const char* argument;
    const char* also;  // a further message the route prints
  };
  const Case cases[] = {
      {"a.mem", ""},
      {"a.oska", ""},
      {"b.oska", "scale="},  // MEM(I) of a .fos file: the Wilson plot with the condition file's species
      {"job.alb", "hkl file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const auto result = RunOska(dir.File(c.argument), dir.path());
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find(" CYCLE 0:"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(analysed), std::string::npos) << result.output;
    // For an empty also, find returns 0, so this check only bites for the cases that name a
    // further message.
    EXPECT_NE(result.output.find(c.also), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Failed"), std::string::npos) << result.output;
  }
}

TEST(Examples, EveryExampleConditionFileLoadsItsDataSet) {
  UseProgramTables();
  struct Case {
    const char* condition;
    int fileType;
  };
  // fileType is the code Load is expected to leave in settings_.fileType_ for each example's data
  // file.
  const Case cases[] = {
      {"si/si.oska", 3}, {"si/si_fos.oska", 5}, {"tio2/tio2.oska", 4}, {"zno/zno.oska", 3}, {"zro2/zro2.oska", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    MEMData3D data;
    DataSetHeader header;
    MessageCapture capture;
    ASSERT_TRUE(ReadConditionFile(std::string(OSKA_SOURCE_DIR "/examples/") + c.condition, data.settings_, header));
    data.ApplyHeader(header);
    ASSERT_TRUE(data.Load()) << capture.text();
    EXPECT_EQ(data.settings_.fileType_, c.fileType);
    // Beyond loading, each example must leave consistent counts, at least one reflection, a grid
    // and a positive voxel volume.
    EXPECT_TRUE(data.CountsMatchList());
    EXPECT_GT(data.isolatedCount_ + data.groupedCount_, 0);
    EXPECT_TRUE(data.HasGrid());
    EXPECT_GT(data.voxelVolume_, 0.0);
  }
}

TEST(Examples, ZirconiaIntensitiesAreOnTheAbsoluteScale) {
  // The generator's own replica of the fit gives K = 1.08 and B = 0.48.
  UseProgramTables();
  MEMData3D data;
  DataSetHeader header;
  MessageCapture capture;
  ASSERT_TRUE(ReadConditionFile(OSKA_SOURCE_DIR "/examples/zro2/zro2.oska", data.settings_, header));
  data.ApplyHeader(header);
  ASSERT_TRUE(data.Load()) << capture.text();
  // Both fitted values must agree with the replica within 0.01.
  EXPECT_NEAR(data.settings_.scale_, 1.08, 0.01);
  EXPECT_NEAR(data.settings_.bIso_, 0.48, 0.01);
  EXPECT_EQ(data.cell_.number_, 10);  // the working cell holds the Patterson group
  EXPECT_STREQ(data.cell_.symbol_, "P 2/m");
  // The data's own group 14 is kept apart in ownGroupCell_ while the working cell carries group
  // 10.
  EXPECT_EQ(data.ownGroupCell_.number_, 14);
}

// Paths that are no data file at all must end with a message, not hang
// reading a device or pass as an empty data set.
TEST(RunOska, RefusesInputsThatAreNoDataFile) {
  TempDir dir;
  // Five kinds of bad input: a directory with a data-file extension, an empty file, a text file
  // with no numbers, a symlink to an endless device and a FIFO, which blocks a reader that opens
  // it with no writer.
  ASSERT_EQ(mkdir(dir.File("folder.mem").c_str(), 0700), 0);
  WriteTextFile(dir.File("empty.mem"), "");
  WriteTextFile(dir.File("text.fos"), "just some words\nand more\n");
  ASSERT_EQ(symlink("/dev/zero", dir.File("zero.mem").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.File("pipe.mep").c_str(), 0600), 0);
  struct Case {
    const char* argument;
    std::string message;
  };
  // The directory fails at opening with the system's reason, the device and the FIFO are refused
  // as not regular files, and the empty and text files open but yield no observed reflections.
  const Case cases[] = {
      {"folder.mem", "Input file could not be opened.\n" + dir.File("folder.mem") + "\n  (Is a directory)\n"},
      {"zero.mem", "Input file could not be opened.\n" + dir.File("zero.mem") + "\n  (not a regular file)\n"},
      {"pipe.mep", "Input file could not be opened.\n" + dir.File("pipe.mep") + "\n  (not a regular file)\n"},
      {"empty.mem", "The data file holds no observed reflections:"},
      {"text.fos", "The data file holds no observed reflections:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const auto result = RunOska(dir.File(c.argument), dir.path());
    // Each case must exit with status 1 and print the generic read failure besides its own
    // message.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Failed to read input file:"), std::string::npos) << result.output;
  }
}
