// The list of structure factors in both layouts: groups of one and three
// members, the unobserved block with its two row forms, the MEM(I) rule
// that leaves out weak unobserved reflections, and the forbidden block.
#include <gtest/gtest.h>

#include "ReflectionListFixtures.h"
#include "output/StructureFactorList.h"

using namespace output_test;

namespace {

//                h  k  l  eq friedel invD    obsA obsB 1/sig  calcA calcB  wt   dR     dI
const ListedReflection kIsolated = {1, 0, 0, 2, true, 0.5, 3, 4, 2, 0, 3, 1.5, 0.25, -0.5};
// kSingle is the only member of a one-member group, with calcA 8, invSigma 0.5 and M = 2.
const ListedReflection kSingle = {2, 0, 0, 1, true, 1.0, 0, 0, 0.5, 8, 0, 1, 0.125, 0};

// In the isolated row, |Fobs| = 5 and |FMEM| = 3, so D/S = (5 - 3) * 2 = 4, sigma = 1/2, M = 2 * 2
// = 4 and d = 1/0.5 = 2. Group {1, 10, 8, 0.5} gives D/S = (10 - 8) * 0.5 = 1 and sigma(G) 2.
// Group {3, 6, 7, 0.25} gives D/S -0.25 and sigma(G) 4, printed on its first member's row only. An
// unobserved row with invSigma 0 prints "-" for Fobs, D/S and sigma, while one with invSigma 4
// prints sigma 0.25.
TEST(StructureFactorList, StructureFactorLayoutPrintsGroupsOfOneAndThreeAndBothUnobservedForms) {
  const ReflectionSet set = MakeSet(
      {}, {kIsolated}, {{1, 10, 8, 0.5}, {3, 6, 7, 0.25}},
      {kSingle,
       {0, 1, 0, 1, true, 0.8, 0, 0, 0.25, -5, 1, 1, 0.125, 0},
       {0, 1, 1, 2, true, 1 / 1.5, 0, 0, 0.25, 2, -3, 1, 0.125, 0},
       {0, 0, 1, 1, true, 1 / 1.75, 0, 0, 0.25, 7, 0, 1, 0.125, 0}},
      {{0, 0, 2, 1, true, 0.5, 0, 0, 0, 1.5, -0.5, 1, 0, 0}, {0, 0, 3, 1, true, 0.5, 2.5, 0, 4, 1.5, 0, 1, 0, 0}});
  const std::string text = CaptureFile([&](std::FILE* f) { WriteStructureFactorList(f, set, false, 1.0); });
  EXPECT_EQ(text,
            " ************************* List of structure factors ************************ \n"
            "  h   k   l      Fobs(R)      Fobs(I)      FMEM(R)      FMEM(I)     D/S(F)   sigma(F)   M      Weight"
            "       dS/dF(R)       dS/dF(I)          d\n"
            "  1   0   0            3            4            0            3    4.00000        0.5   4         1.5"
            "    2.50000E-01   -5.00000E-01    2.00000\n"
            "\n"
            "  h   k   l         Gobs         GMEM      FMEM(R)      FMEM(I)     D/S(F)   sigma(G)   M      Weight"
            "       dS/dF(R)       dS/dF(I)          d\n"
            "  2   0   0           10            8            8            0          1          2   2           1"
            "    1.25000E-01    0.00000E+00    1.00000\n"
            "  0   1   0            6            7           -5            1      -0.25          4   2           1"
            "    1.25000E-01    0.00000E+00    1.25000\n"
            "  0   1   1                                      2           -3                         4           1"
            "    1.25000E-01    0.00000E+00    1.50000\n"
            "  0   0   1                                      7            0                         2           1"
            "    1.25000E-01    0.00000E+00    1.75000\n"
            "\n"
            "Unobserved or partially observed reflections.\n"
            "  h   k   l      Fobs(R)      Fobs(I)      FMEM(R)      FMEM(I)     D/S(F)   sigma(F)\n"
            "  0   0   2            -            -          1.5         -0.5          -          -\n"
            "  0   0   3          2.5            0          1.5            0          -    0.25000\n"
            "\n");
}

// In the isolated row, D/S = (4 - 3) * 0.5 = 0.5 and sigma = 2. The unobserved 0 0 2 has |Fo|^2
// and is listed with D/S (2 - 1) * 1 = 1. 0 0 3 (0.6) passes the threshold, while 0 0 4 (0.5, not
// above it) and 0 0 6 (0.4) are left out. The forbidden 0 0 5 is listed although 0.125 is below
// 0.5. d is 1/invD, so 2.5 gives 0.4.
TEST(StructureFactorList, IntensityLayoutLeavesOutWeakUnobservedReflectionsAndListsForbiddenOnes) {
  // meanWeight 4: an unobserved reflection without |Fo|^2 is listed only
  // when |Fc|^2 exceeds 1/sqrt(4) = 0.5.
  const ReflectionSet set =
      MakeSet({{0, 0, 5, 1, true, 1 / 1.2, 0, 0, 0, 0.125, 0, 1, 0, 0}},
              {{1, 0, 0, 2, true, 0.5, 4, 2, 0.5, 3, 0, 1.5, 0.25, -0.5}}, {{1, 10, 8, 0.5}}, {kSingle},
              {{0, 0, 2, 1, true, 2.0, 2, 0, 1, 1, 0, 1, 0, 0},
               {0, 0, 3, 1, true, 2.5, 0, 0, 0, 0.6, 0, 1, 0, 0},
               {0, 0, 4, 1, true, 2.5, 0, 0, 0, 0.5, 0, 1, 0, 0},
               {0, 0, 6, 1, true, 2.5, 0, 0, 0, 0.4, 0, 1, 0, 0}});
  const std::string text = CaptureFile([&](std::FILE* f) { WriteStructureFactorList(f, set, true, 4.0); });
  const std::string heading =
      "  h   k   l       |Fo|^2           Io       |Fc|^2           Ic     D/S(F)   sigma(F)   M"
      "      Weight     dS/dF(R)     dS/dF(I)          d\n";
  EXPECT_EQ(
      text,
      " ************************* List of structure factors ************************ \n" + heading +
          "  1   0   0            4            2            3          1.5    0.50000          2   4         1.5"
          "   2.5000E-01  -5.0000E-01    2.00000\n"
          "\n"
          "  h   k   l         Gobs       |Fo|^2         GMEM       |Fc|^2     D/S(F)   sigma(G)   M      Weight"
          "     dS/dF(R)     dS/dF(I)          d\n"
          "  2   0   0           10            0            8            8          1          2   2           1"
          "   1.2500E-01   0.0000E+00    1.00000\n"
          "\n"
          "Unobserved or partially observed reflections.\n" +
          heading +
          "  0   0   2            2            0            1            0    1.00000          1   2           -"
          "            -            -    0.50000\n"
          "  0   0   3            -            -          0.6            -          -          -   2           -"
          "            -            -    0.40000\n"
          "\n"
          "Forbidden reflections.\n" +
          heading +
          "  0   0   5            -            -        0.125            0          -          -   2           -"
          "            -            -    1.20000\n"
          "\n");
}

// With invSigma 0, an isolated row prints sigma as "inf" and D/S as 0, whereas unobserved rows
// with zero invSigma print "-".
TEST(StructureFactorList, AnInverseUncertaintyOfZeroPrintsSigmaAsInfinity) {
  ListedReflection r = kIsolated;
  r.invSigma = 0.0;
  const ReflectionSet set = MakeSet({}, {r}, {}, {}, {});
  const std::string text = CaptureFile([&](std::FILE* f) { WriteStructureFactorList(f, set, false, 1.0); });
  EXPECT_NE(text.find("    0.00000        inf   4 "), std::string::npos) << text;
}

}  // namespace
