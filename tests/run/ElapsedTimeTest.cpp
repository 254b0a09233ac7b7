#include <gtest/gtest.h>

#include <cstdint>

#include "run/ElapsedTime.h"
#include "run/TestMessageCapture.h"

TEST(TimeReport, SplitsTheTotalIntoHoursMinutesSeconds) {
  oska_test::MessageCapture capture;
  PrintTimeReport(1000, 3724123);  // 3 725 123 ms in total
  EXPECT_EQ(capture.text(),
            "  Elapsed times:\n"
            "     Preparations for MEM analysis =     1.000 s\n"
            "                      MEM analysis =  3724.123 s\n"
            "                Total Elapsed time =  3725.123 s\n"
            "                                             (  1 h  2 m 5 s)\n\n");
}

TEST(AddElapsed, AddsMillisecondsSinceTheMarkAndRestartsIt) {
  std::int64_t counter = 250;
  const double before = WallClockSeconds();
  double mark = before - 2.0;  // two seconds ago
  AddElapsed(mark, counter);
  const double after = WallClockSeconds();
  EXPECT_GE(counter, 2250);
  EXPECT_LE(counter, 2250 + static_cast<std::int64_t>((after - before) * 1000.0) + 1);
  EXPECT_GE(mark, before);
  EXPECT_LE(mark, after);
}

TEST(AddElapsed, TruncatesTowardZero) {
  std::int64_t counter = 0;
  const double before = WallClockSeconds();
  double mark = before + 10.0;  // a mark in the future gives a negative span
  AddElapsed(mark, counter);
  // The span is -10 s plus the time the call took (milliseconds on a busy
  // or instrumented build), never less than -10 s.
  const auto taken = static_cast<std::int64_t>((WallClockSeconds() - before) * 1000.0);
  EXPECT_LE(counter, -9999 + taken);
  EXPECT_GE(counter, -10000);
}
