// The cache gives ParseOperator's reading of a text, on the first call and
// from memory on later ones, unreadable texts included.
#include <gtest/gtest.h>

#include "core/OperatorText.h"
#include "core/OperatorTextCache.h"

namespace {

TEST(OperatorTextCache, RepeatsTheParsersReading) {
  OperatorTextCache cache(OperatorVariableNames(), 4);
  const char* const texts[] = {"-x,y+1/2,-z,-1", "x,y,z,+1", "-x,y+1/2,-z,-1", "x,y,,-1",
                               "X-Y,x,z+0.3333", "x,y,,-1",  "x,y,z,+1"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Matrix4D expected;
    const bool readable = ParseOperator(expected, text, OperatorVariableNames(), 4, false);
    Matrix4D op;
    op.m[12] = 0.75;  // overwritten whatever it held
    EXPECT_EQ(cache.Parse(text, op), readable);
    for (int e = 0; e < 16; ++e) EXPECT_EQ(op.m[e], expected.m[e]) << e;
  }
}

}  // namespace
