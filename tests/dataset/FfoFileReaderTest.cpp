// .ffo files: |F| and Io of each line, comment lines, damaged lines, an
// unusable |F| and the group uncertainty from the intensities.
#include <gtest/gtest.h>

#include <cmath>

#include "DataSetTestSupport.h"
#include "dataset/FfoFileReader.h"
#include "run/TestMessageCapture.h"

using namespace oska_test;

namespace {

struct Read {
  std::unique_ptr<MEMData3D> data;
  bool ok = false;
  std::string messages;
};

Read ReadFfo(const std::string& text, float b = 6, double deltaD = 0.0) {
  TempDir dir;
  Read result;
  result.data = NewDataSet(dir, "x.ffo", text, true);
  const float cell[6] = {5, b, 7, 90, 90, 90};
  result.data->SetCellParameters(cell);
  result.data->settings_.deltaD_ = deltaD;
  result.data->settings_.scio_ = 4.0f;
  result.data->settings_.resolution_ = 0.5;
  MessageCapture capture;
  result.ok = ReadFfoFile(*result.data, result.data->settings_.dataPath_);
  result.messages = capture.text();
  return result;
}

}  // namespace

TEST(FfoFile, AmplitudeAndIntensityOfEachLine) {
  const Read read = ReadFfo(
      "< header of the file\n"
      "# a comment\n"
      "1 0 0  0 10.0 0 0 0 0 100.0\n"
      "0 1 0  0 5.0 0 0 0 0 0.001\n"  // Io not above 0.001: unobserved
      "0 0 1  0 4.0 0 0 0 0\n"        // nine numbers: damaged
      "0 0 2  0 4.x 0 0 0 0 16.0\n"   // letter inside a number: damaged
      "0 0 3  0 0.0 0 0 0 0 9.0\n");  // |F| = 0 beside Io > 0: set aside
  ASSERT_TRUE(read.ok) << read.messages;
  const MEMData& data = *read.data;
  EXPECT_EQ(data.isolatedCount_, 1);
  EXPECT_TRUE(data.CountsMatchList());
  const StructureFactorOSKA* f100 = data.Reflection(0);
  EXPECT_DOUBLE_EQ(f100->fObs_[0], 10.0);
  EXPECT_DOUBLE_EQ(f100->fObs_[1], 100.0);
  EXPECT_DOUBLE_EQ(f100->invSigma_, std::sqrt(4.0 * 100.0) / 5.0);
  EXPECT_NE(read.messages.find("2 damaged reflection lines"), std::string::npos) << read.messages;
  EXPECT_NE(read.messages.find("1 reflections with a standard uncertainty"), std::string::npos) << read.messages;
  for (size_t i = 0; i < data.reflections_.size(); ++i) EXPECT_TRUE(std::isfinite(data.Reflection(i)->invSigma_));
}

TEST(FfoFile, GroupUncertaintyFromTheIntensities) {
  // d(100) = 5 and d(010) = 5.004 form one group with deltaD 0.01.
  const Read read = ReadFfo("1 0 0 0 10 0 0 0 0 100\n0 1 0 0 20 0 0 0 0 400\n", 5.004f, 0.01);
  ASSERT_TRUE(read.ok) << read.messages;
  const MEMData& data = *read.data;
  ASSERT_EQ(data.groupSizes_, std::vector<int>{2});
  EXPECT_DOUBLE_EQ(data.groupValues_[0], 15.0);
  EXPECT_DOUBLE_EQ(data.groupInvSigmas_[0], std::sqrt(4.0 * 500.0) / (0.5 * 15.0));
}
