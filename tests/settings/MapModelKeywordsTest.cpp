// The keywords of the map files and of the prior from a structure model.
#include <gtest/gtest.h>

#include <string>

#include "ConditionLines.h"
#include "settings/MapModelKeywords.h"
#include "support/TestSupport.h"

using oska_test::TempDir;

namespace {

using Read = oska_test::ConditionRead;

// A short name for the shared reader, which puts "data run.mem" before the given lines.
Read ReadLines(const TempDir& dir, const std::string& lines) { return oska_test::ReadConditionLines(dir, lines); }

// formats is the expected bit set of map formats; complains tells whether any message is expected.
struct MapCase {
  const char* name;
  const char* lines;
  int formats;
  bool complains;
};

// Each MapCase runs once as its own named test.
class MapFormatKeyword : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapFormatKeyword, SetsTheFormatBits) {
  TempDir dir;
  const Read read = ReadLines(dir, GetParam().lines);
  ASSERT_TRUE(read.ok);
  // mapFormats_ is a bit set, so several formats combine with "|".
  EXPECT_EQ(read.settings.mapFormats_, GetParam().formats);
  // Any printed message counts as a complaint, and a case that does not expect one must print
  // nothing.
  EXPECT_EQ(!read.messages.empty(), GetParam().complains) << read.messages;
}

// Capitals, commas and "=" are accepted; a second line adds formats; "none" clears earlier ones;
// an unknown word is named while the known words still count; a bare keyword changes nothing and
// stays silent.
INSTANTIATE_TEST_SUITE_P(
    Lines, MapFormatKeyword,
    ::testing::Values(MapCase{"Absent", "", 0, false},  // no map files
                      MapCase{"OneFormat", "map_format ccp4", kMapFormatCcp4, false},
                      MapCase{"CapitalsAndComma", "MAP_FORMAT CCP4, XSF", kMapFormatCcp4 | kMapFormatXsf, false},
                      MapCase{"TwoLinesAdd", "map_format mrc\nmap_format xsf", kMapFormatMrc | kMapFormatXsf,
                              false},
                      MapCase{"NoneClears", "map_format ccp4 xsf\nmap_format none", 0, false},
                      MapCase{"EqualsSign", "map_format = xsf", kMapFormatXsf, false},
                      MapCase{"UnknownFormatNamed", "map_format cube ccp4", kMapFormatCcp4, true},
                      MapCase{"NoValue", "map_format", 0, false}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

// use_prior alone names no model file, and the beam stays X-ray.
TEST(PriorModelKeyword, AbsentLeavesNoModelAndXrays) {
  TempDir dir;
  const Read read = ReadLines(dir, "use_prior");
  EXPECT_TRUE(read.settings.priorModelPath_.empty());
  EXPECT_EQ(read.settings.priorModelBeam_, kModelBeamXray);
}

// A plain name lies beside the condition file; an absolute path keeps its
// leading "/" (unlike the data path, whose leading "/" is skipped).
TEST(PriorModelKeyword, PathsAreTakenAgainstTheConditionFile) {
  TempDir dir;
  // Trailing blanks are dropped, and the bare name lands in the condition file's folder.
  EXPECT_EQ(ReadLines(dir, "prior_model model.cif  ").settings.priorModelPath_, dir.File("model.cif"));
  // Blanks inside the path are kept.
  EXPECT_EQ(ReadLines(dir, "prior_model /data/models/x y.cif").settings.priorModelPath_, "/data/models/x y.cif");
  // A path of blanks alone still lets the read succeed, leaves the path empty and prints a
  // message.
  const Read empty = ReadLines(dir, "prior_model   ");
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.settings.priorModelPath_.empty());
  EXPECT_NE(empty.messages.find("prior_model needs the path"), std::string::npos);
}

TEST(PriorModelKeyword, BeamWords) {
  TempDir dir;
  EXPECT_EQ(ReadLines(dir, "prior_model_beam neutron").settings.priorModelBeam_, kModelBeamNeutron);
  // Beam words ignore case, and the later line wins.
  EXPECT_EQ(ReadLines(dir, "prior_model_beam Neutron\nprior_model_beam X-ray").settings.priorModelBeam_,
            kModelBeamXray);
  // An unknown word keeps the earlier value, neutron, and is named in the message.
  const Read unknown = ReadLines(dir, "prior_model_beam neutron\nprior_model_beam electrons");
  EXPECT_EQ(unknown.settings.priorModelBeam_, kModelBeamNeutron);
  EXPECT_NE(unknown.messages.find("Unknown prior_model_beam \"electrons\""), std::string::npos);
}

}  // namespace
